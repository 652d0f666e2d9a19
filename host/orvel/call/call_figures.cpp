// The table of a call's figures and the ways of writing one.
#include "host/orvel/call/call_figures.h"

#include <cassert>
#include <cstdio>

namespace orvel {
namespace {

// The globals exist only for a call whose process forwarded them.
template <class T>
FigureValue from_globals(const CallOutcome &outcome, T value) {
  return outcome.have_globals ? FigureValue(value) : FigureValue();
}

}  // namespace

const std::array<Figure, 12> kCallFigures = {{
    {"fuel_budget", "budget", FigureKind::count,
     [](const CallOutcome &o) { return from_globals(o, o.fuel_budget); }},
    // A call killed at its timeout returned no globals, but the fuel it had settled by then was
    // read from its memory: what it spent at least.
    {"fuel_consumed", "fuel used", FigureKind::count,
     [](const CallOutcome &o) {
       if (!o.have_globals && o.fuel_remaining_at_kill)
         return FigureValue(static_cast<uint64_t>(o.fuel_budget) -
                            static_cast<uint64_t>(*o.fuel_remaining_at_kill));
       return from_globals(o, o.fuel_consumed());
     }},
    {"fuel_remaining", "left", FigureKind::count,
     [](const CallOutcome &o) { return from_globals(o, o.globals.fuel_remaining); }},
    // A call that ran out of fuel printed its signature before it ended.
    {"runtime_signature", "signature", FigureKind::count,
     [](const CallOutcome &o) {
       return o.have_globals || o.printed_signature ? FigureValue(o.runtime_signature())
                                                    : FigureValue();
     }},
    {"total_memory_usage", "total", FigureKind::bytes,
     [](const CallOutcome &o) { return from_globals(o, o.globals.total_memory_usage); }},
    {"curr_memory_usage", "current", FigureKind::bytes,
     [](const CallOutcome &o) { return from_globals(o, o.globals.curr_memory_usage); }},
    {"max_memory_usage", "max", FigureKind::bytes,
     [](const CallOutcome &o) { return from_globals(o, o.globals.max_memory_usage); }},
    // The child measures it and sends it with the globals; a call killed or crashed before it
    // could has no such time (the wall time is all there is).
    {"plugin_seconds", "in the plug-in", FigureKind::seconds,
     [](const CallOutcome &o) { return from_globals(o, o.plugin_seconds); }},
    {"wall_seconds", "wall", FigureKind::seconds,
     [](const CallOutcome &o) { return FigureValue(o.wall_seconds); }},
    // What the kernel counted of the call's processes once orvel reaped them (wait4): outside
    // the plug-in's reach, and there for every call that ran, however it ended.
    {"cpu_seconds", "processor time", FigureKind::seconds,
     [](const CallOutcome &o) {
       return o.usage ? FigureValue(o.usage->cpu_seconds) : FigureValue();
     }},
    {"peak_rss_bytes", "peak resident memory", FigureKind::bytes,
     [](const CallOutcome &o) {
       return o.usage ? FigureValue(o.usage->max_resident_bytes) : FigureValue();
     }},
    {"reports", "reports", FigureKind::count,
     [](const CallOutcome &o) { return FigureValue(o.reports); }},
}};

const Figure &call_figure(std::string_view key) {
  for (const Figure &figure : kCallFigures)
    if (figure.key == key) return figure;
  assert(false && "a figure that is not in the table");
  return kCallFigures.front();
}

std::string figure_text(const Figure &figure, const FigureValue &value) {
  if (figure.kind == FigureKind::seconds && std::holds_alternative<double>(value))
    return seconds_text(std::get<double>(value));
  const std::string number = figure_number(value);
  return figure.kind == FigureKind::bytes && !number.empty() ? number + " B" : number;
}

std::string seconds_text(double seconds, int millisecond_decimals) {
  char text[32];
  if (seconds < 1)
    std::snprintf(text, sizeof text, "%.*f ms", millisecond_decimals, seconds * 1000);
  else
    std::snprintf(text, sizeof text, "%.3f s", seconds);
  return text;
}

std::string figure_number(const FigureValue &value) {
  if (const auto *signed_value = std::get_if<int64_t>(&value)) return std::to_string(*signed_value);
  if (const auto *unsigned_value = std::get_if<uint64_t>(&value))
    return std::to_string(*unsigned_value);
  if (const auto *seconds = std::get_if<double>(&value)) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", *seconds);
    return text;
  }
  return "";
}

void put_figures(nlohmann::ordered_json &out, const CallOutcome &outcome) {
  for (const Figure &figure : kCallFigures) {
    const FigureValue value = figure.of(outcome);
    if (std::holds_alternative<std::monostate>(value)) continue;
    std::visit(
        [&](const auto &v) {
          if constexpr (!std::is_same_v<std::decay_t<decltype(v)>, std::monostate>)
            out[std::string(figure.key)] = v;
        },
        value);
  }
}

}  // namespace orvel
