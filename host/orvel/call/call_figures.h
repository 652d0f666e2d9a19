// The figures of one call, defined once for every form that shows them: each with its JSON key,
// the words that name it in text, how it is written, and where a call's value of it comes from.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "host/orvel/call/isolated_call.h"

namespace orvel {

// A call's value of one figure, or none when the call gave none (a call that never returned
// has no globals to read).
using FigureValue = std::variant<std::monostate, int64_t, uint64_t, double>;

enum class FigureKind {
  count,    // a plain number: fuel units, a signature, reports
  bytes,    // memory, written with its unit for a person
  seconds,  // a duration, written in milliseconds below a second for a person
};

struct Figure {
  std::string_view key;    // the JSON key
  std::string_view label;  // the words that name it in text lines
  FigureKind kind;
  FigureValue (*of)(const CallOutcome &outcome);
};

// Every figure of a call, in the order of orvel solve's JSON form.
extern const std::array<Figure, 12> kCallFigures;

// The figure of `key`, which must be one of the table's.
const Figure &call_figure(std::string_view key);

// The call's value of the figure of `key` as a T (the figure's own type), or none.
template <class T>
std::optional<T> figure_value(const CallOutcome &outcome, std::string_view key) {
  const FigureValue value = call_figure(key).of(outcome);
  assert(std::holds_alternative<std::monostate>(value) || std::holds_alternative<T>(value));
  if (const T *typed = std::get_if<T>(&value)) return *typed;
  return std::nullopt;
}

// The value as a person reads it: "855128 B", "10.777 ms", "28028666"; empty for none.
std::string figure_text(const Figure &figure, const FigureValue &value);

// A duration as a person reads it: milliseconds below a second ("10.777 ms", with
// `millisecond_decimals` decimals), else seconds with three ("2.500 s"). Every form of orvel
// writes seconds with it.
std::string seconds_text(double seconds, int millisecond_decimals = 3);

// The bare number: "855128", "0.010777" (seconds with six decimals), "28028666"; empty for none.
std::string figure_number(const FigureValue &value);

// Adds every figure the call has a value of to `out`, under its key, in the table's order.
void put_figures(nlohmann::ordered_json &out, const CallOutcome &outcome);

}  // namespace orvel
