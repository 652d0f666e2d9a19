// Records to and from JSON lines, and the per-track figures of a batch.
#include "host/orvel/bench_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

namespace orvel {

// Carries benchmark results from single records to a printed table. A record becomes one JSON
// object and can be read back from it, so the writer and the reader must agree on key names and on
// which fields may be null. summarize groups records by track, gathers their fuel and time
// samples, and passes these to percentile once all records are in; summary_table then turns the
// summaries into text. No state is kept between calls.
nlohmann::ordered_json to_json(const BenchRecord &r) {
  nlohmann::ordered_json line;
  line["track"] = r.track;
  line["variable_count"] = r.variable_count;
  line["clause_ratio_permille"] = r.clause_ratio_permille;
  line["clause_count"] = r.clause_count;
  line["seed_index"] = r.seed_index;
  line["seed"] = r.seed;
  line["outcome"] = r.outcome;
  line["solved"] = r.solved;
  // An unknown figure is written as an explicit null, not left out, because the reader insists
  // that the key is present.
  auto optional = [&](const char *key, const auto &value) {
    if (value)
      line[key] = *value;
    else
      line[key] = nullptr;
  };
  optional("fuel_consumed", r.fuel_consumed);
  optional("runtime_signature", r.runtime_signature);
  optional("total_memory_usage", r.total_memory_usage);
  optional("curr_memory_usage", r.curr_memory_usage);
  optional("max_memory_usage", r.max_memory_usage);
  line["reports"] = r.reports;
  line["plugin_seconds"] = r.plugin_seconds;
  line["wall_seconds"] = r.wall_seconds;
  // The one key that may be absent; the reader accordingly leaves the message empty when it does
  // not find it.
  if (!r.message.empty()) line["message"] = r.message;
  return line;
}

// Rebuilds a record field by field. A missing key raises std::runtime_error directly from the
// field helper, which the handler at the end does not catch; conversion errors from the JSON
// library are turned into the same exception type there, so callers handle one kind.
BenchRecord bench_record_from_json(const nlohmann::json &line) {
  auto field = [&](const char *key) -> const nlohmann::json & {
    // The check must precede the lookup, since operator[] on a const JSON object requires the key
    // to exist.
    if (!line.is_object() || !line.contains(key)) throw std::runtime_error(std::string("no field '") + key + "'");
    return line[key];
  };
  try {
    BenchRecord r;
    r.track = field("track").get<std::string>();
    r.variable_count = field("variable_count").get<uint64_t>();
    r.clause_ratio_permille = field("clause_ratio_permille").get<uint32_t>();
    r.clause_count = field("clause_count").get<uint64_t>();
    r.seed_index = field("seed_index").get<uint64_t>();
    r.seed = field("seed").get<std::string>();
    r.outcome = field("outcome").get<std::string>();
    r.solved = field("solved").get<bool>();
    auto optional = [&](const char *key, auto &value) {
      const nlohmann::json &v = field(key);
      // The target type comes from the optional itself, so one helper serves both the signed and
      // unsigned figures. Null leaves the member without a value, which stays distinct from zero.
      if (!v.is_null()) value = v.get<typename std::remove_reference_t<decltype(value)>::value_type>();
    };
    optional("fuel_consumed", r.fuel_consumed);
    optional("runtime_signature", r.runtime_signature);
    optional("total_memory_usage", r.total_memory_usage);
    optional("curr_memory_usage", r.curr_memory_usage);
    optional("max_memory_usage", r.max_memory_usage);
    r.reports = field("reports").get<uint64_t>();
    r.plugin_seconds = field("plugin_seconds").get<double>();
    r.wall_seconds = field("wall_seconds").get<double>();
    if (line.contains("message")) r.message = line["message"].get<std::string>();
    return r;
  } catch (const nlohmann::json::exception &error) {
    throw std::runtime_error(std::string("a field of the wrong type: ") + error.what());
  }
}

// Works by exclusion: an outcome string not listed here, "crashed" for instance, counts as a
// fault. A new harmless outcome therefore has to be added to this list.
bool is_plugin_fault(const std::string &outcome) {
  return outcome != "solved" && outcome != "unsolved" && outcome != "fuel_exhausted" && outcome != "timed_out" &&
         outcome != "out_of_memory" && outcome != "killed";
}

// Takes the sample by value so that sorting leaves the caller's vector alone. The result is always
// an element of the sample, never an average of two.
template <class T>
std::optional<T> percentile(std::vector<T> sample, double p) {
  if (sample.empty()) return std::nullopt;
  std::sort(sample.begin(), sample.end());
  // The rank counts from 1. With five values, p = 50 gives 2.5, rounded up to 3, hence index 2; p
  // = 90 gives 4.5, rounded up to 5, hence the largest value.
  const double rank = std::ceil(p / 100.0 * static_cast<double>(sample.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  // The clamp keeps the index inside the sample should the rank come out above its size.
  return sample[std::min(index, sample.size() - 1)];
}

// The template body lives in this source file, so each element type used elsewhere needs an
// instantiation here or the link fails.
template std::optional<uint64_t> percentile(std::vector<uint64_t>, double);
template std::optional<double> percentile(std::vector<double>, double);

// Makes one pass over the records and fills the percentiles in a second pass. The summaries, fuel
// and seconds vectors run in parallel, with position giving the shared index of a track.
std::vector<TrackSummary> summarize(const std::vector<BenchRecord> &records) {
  std::vector<TrackSummary> summaries;
  std::map<std::string, std::size_t> position;
  std::vector<std::vector<uint64_t>> fuel;
  std::vector<std::vector<double>> seconds;
  for (const BenchRecord &r : records) {
    // The size before insertion is the index the new summary will get, so the three vectors must
    // grow together in the block below.
    auto [it, added] = position.try_emplace(r.track, summaries.size());
    if (added) {
      TrackSummary summary;
      summary.track = r.track;
      // Count and ratio are taken from the first record of a track; later records with the same
      // track text are not compared with it.
      summary.variable_count = r.variable_count;
      summary.clause_ratio_permille = r.clause_ratio_permille;
      summaries.push_back(summary);
      fuel.emplace_back();
      seconds.emplace_back();
    }
    // The reference is taken after the possible push_back, which may move the elements.
    TrackSummary &s = summaries[it->second];
    ++s.runs;
    s.solved += r.solved ? 1 : 0;
    s.faults += is_plugin_fault(r.outcome) ? 1 : 0;
    s.fuel_exhausted += r.outcome == "fuel_exhausted" ? 1 : 0;
    s.timed_out += r.outcome == "timed_out" ? 1 : 0;
    s.out_of_memory += r.outcome == "out_of_memory" ? 1 : 0;
    // Runs without a fuel figure still count in runs but not in the percentiles.
    if (r.fuel_consumed) fuel[it->second].push_back(*r.fuel_consumed);
    // A call that was killed has no time of its own to speak of.
    if (r.outcome != "timed_out" && r.outcome != "crashed") seconds[it->second].push_back(r.plugin_seconds);
    // Starting from INT64_MIN lets the first known figure win, even a negative one.
    if (r.max_memory_usage) s.peak_memory = std::max(s.peak_memory.value_or(INT64_MIN), *r.max_memory_usage);
  }
  for (std::size_t i = 0; i < summaries.size(); ++i) {
    summaries[i].fuel_median = percentile(fuel[i], 50);
    summaries[i].fuel_p90 = percentile(fuel[i], 90);
    summaries[i].seconds_median = percentile(seconds[i], 50);
    summaries[i].seconds_p90 = percentile(seconds[i], 90);
  }
  return summaries;
}

namespace {

std::string or_dash(const std::optional<uint64_t> &value) { return value ? std::to_string(*value) : "-"; }

// Switches unit below one second: 0.0123 becomes "12.30 ms" and 1.5 becomes "1.500 s".
std::string seconds_text(const std::optional<double> &value) {
  if (!value) return "-";
  char text[32];
  if (*value < 1)
    std::snprintf(text, sizeof text, "%.2f ms", *value * 1000);
  else
    std::snprintf(text, sizeof text, "%.3f s", *value);
  return text;
}

}  // namespace

std::string summary_table(const std::vector<TrackSummary> &summaries) {
  const std::vector<std::string> header = {"track", "runs", "solved", "rate", "fuel median", "fuel p90",
                                           "time median", "time p90", "peak memory", "faults", "timed out",
                                           "out of memory"};
  std::vector<std::vector<std::string>> rows = {header};
  for (const TrackSummary &s : summaries) {
    char rate[16];
    std::snprintf(rate, sizeof rate, "%.1f%%", 100 * s.solve_rate());
    // The cells must follow the header's order and number, since the widths are sized from the
    // header.
    rows.push_back({s.track, std::to_string(s.runs), std::to_string(s.solved), rate, or_dash(s.fuel_median),
                    or_dash(s.fuel_p90), seconds_text(s.seconds_median), seconds_text(s.seconds_p90),
                    s.peak_memory ? std::to_string(*s.peak_memory) + " B" : "-", std::to_string(s.faults),
                    std::to_string(s.timed_out), std::to_string(s.out_of_memory)});
  }
  // The header is row zero, so column titles take part in the widths and no pad length can go
  // negative.
  std::vector<std::size_t> width(header.size(), 0);
  for (const auto &row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) width[c] = std::max(width[c], row[c].size());
  std::string table;
  for (const auto &row : rows) {
    std::string line;
    for (std::size_t c = 0; c < row.size(); ++c) {
      // The track left-aligned, the figures right-aligned.
      const std::string pad(width[c] - row[c].size(), ' ');
      line += c == 0 ? row[c] + pad : "  " + pad + row[c];
    }
    table += line + "\n";
  }
  return table;
}

}  // namespace orvel
