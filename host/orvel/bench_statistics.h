// The record orvel bench keeps of each instance, its JSON line, and the summary per track.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel {

struct BenchRecord {
  std::string track;  // the Track text form
  uint64_t variable_count = 0;
  uint32_t clause_ratio_permille = 0;
  uint64_t clause_count = 0;
  uint64_t seed_index = 0;  // the integer of the --seeds range
  std::string seed;         // the 32-byte seed it stands for, as 64 hex digits
  std::string outcome;      // as outcome_name() gives it
  bool solved = false;
  // The metering figures, when the child could still report them.
  std::optional<uint64_t> fuel_consumed;
  std::optional<uint64_t> runtime_signature;
  std::optional<int64_t> total_memory_usage, curr_memory_usage, max_memory_usage;
  uint64_t reports = 0;
  double plugin_seconds = 0;
  double wall_seconds = 0;
  std::string message;  // what went wrong, for every outcome but solved and unsolved
};

nlohmann::ordered_json to_json(const BenchRecord &record);
// Reads a line written by to_json; throws std::runtime_error naming the missing or bad field.
BenchRecord bench_record_from_json(const nlohmann::json &line);

// Outcomes that are a fault of the plug-in (not a plain failure to solve within the budget of
// fuel, time or memory, nor a child killed from outside).
bool is_plugin_fault(const std::string &outcome);

struct TrackSummary {
  std::string track;
  uint64_t variable_count = 0;
  uint32_t clause_ratio_permille = 0;
  uint64_t runs = 0, solved = 0, faults = 0, fuel_exhausted = 0, timed_out = 0, out_of_memory = 0;
  // Over the runs whose figures are known: nearest-rank median and 90th percentile.
  std::optional<uint64_t> fuel_median, fuel_p90;
  std::optional<double> seconds_median, seconds_p90;
  std::optional<int64_t> peak_memory;  // the largest max_memory_usage
  double solve_rate() const { return runs == 0 ? 0 : static_cast<double>(solved) / static_cast<double>(runs); }
};

// One summary per track, in the order in which the tracks first appear.
std::vector<TrackSummary> summarize(const std::vector<BenchRecord> &records);

// The nearest-rank percentile (0 < p <= 100) of an unsorted sample; no value when it is empty.
template <class T>
std::optional<T> percentile(std::vector<T> sample, double p);

// The summary table as aligned text lines.
std::string summary_table(const std::vector<TrackSummary> &summaries);

}  // namespace orvel
