// The record orvel bench keeps of each run, its JSON line, and the summary per row (a track, a
// file or a directory, and in a comparison the plug-in).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/orvel/call/call_outcome.h"
#include "host/orvel/call/outcome.h"

namespace orvel {

// The settings that decide a run's figures. Results whose settings differ are not comparable,
// so every line records them, and merging refuses lines that disagree.
struct RunSettings {
  bool recorded = true;       // false for a line written by an orvel that did not record them
  std::string plugin;         // the plug-in's file as given
  std::string plugin_sha256;  // of its bytes: the build that ran
  std::optional<int64_t> fuel_budget;  // written before the call; none: the plug-in's built-in one
  double timeout_seconds = 0;          // wall-clock limit; 0 for none
  double cpu_limit_seconds = 0;        // processor-time limit; 0 for none
  uint64_t memory_limit_mib = 0;       // 0 for none
  std::optional<std::string> hyperparameters;  // the text as given
  std::string orvel_version;
  // In a comparison, the place of the plug-in's --plugin on the command line (0: A, 1: B), so
  // that lines read back in the order the runs ended keep A and B; none for a single plug-in.
  std::optional<uint64_t> plugin_position;
};

// The settings that must agree for two lines to be merged, by name, the plug-in aside: a
// comparison holds lines of several plug-ins.
std::vector<std::pair<std::string, nlohmann::json>> comparable_settings(
    const RunSettings &settings);

struct BenchRecord {
  std::string track;      // the Track text form, for a generated instance
  std::string file;       // the instance file, for a file batch
  std::string directory;  // the directory named on the command line that holds `file`, if any
  uint64_t variable_count = 0;
  uint32_t clause_ratio_permille = 0;  // of a track
  uint64_t clause_count = 0;
  std::optional<uint64_t> seed_index;  // the integer of the --seeds range; none: a file's own seed
  std::string seed;                    // the 32-byte seed, as 64 hex digits
  // What identifies the instance however it is named or compressed: the SHA-256 of a file's
  // decompressed bytes (none for a generated instance) and of its clauses in the normal text
  // form (host/orvel/bench/instance_identity.h).
  std::optional<std::string> instance_sha256, clauses_sha256;
  std::optional<std::string> expected;  // "SAT" or "UNSAT" when the instance's verdict is known
  std::string outcome;                  // an Outcome's name() (host/orvel/call/outcome.h)
  bool solved = false;
  // The call's figures (kRecordedFigures): the metering ones when the child could still report
  // them.
  std::optional<uint64_t> fuel_consumed;
  std::optional<uint64_t> runtime_signature;
  std::optional<int64_t> total_memory_usage, curr_memory_usage, max_memory_usage;
  uint64_t reports = 0;
  double plugin_seconds = 0;
  double wall_seconds = 0;
  // The kernel's count of the call's processes (wait4): processor time, user and system, and the
  // largest peak resident set; none in a line of an orvel that did not measure them.
  std::optional<double> cpu_seconds;
  std::optional<uint64_t> peak_rss_bytes;
  std::string message;  // what went wrong, for every outcome but solved and unsolved
  // Processes of the call still running when it ended (ended with it); written when not 0.
  uint64_t leftover_processes = 0;
  std::optional<unsigned> core;  // the processor the call was pinned to (--cores)
  RunSettings settings;
  // The batch the run belongs to, by its plan's digest (host/orvel/bench/recorded_plan.h; empty in
  // a line of an older orvel), and the shard that ran it: index from 1 of count, 0 of 0 for a
  // batch run whole.
  std::string batch;
  uint64_t shard_index = 0, shard_count = 0;
  // The satisfying assignment of a solved run, in its Solution text form (recorded_solutions.h);
  // the last field of a line, so that the fields before it keep their places.
  std::string solution;
};

// The figures of a call that a line records, in the order of the line: each is the figure of the
// same key in the call's table (host/orvel/call/call_figures.h), kept in a member of BenchRecord
// (an optional one where a call may have no value of it). A new figure of a bench line is a
// member and a row here.
struct RecordedFigure {
  std::string_view key;
  std::variant<std::optional<uint64_t> BenchRecord::*, std::optional<int64_t> BenchRecord::*,
               std::optional<double> BenchRecord::*, uint64_t BenchRecord::*, double BenchRecord::*>
      member;
};
inline const std::array<RecordedFigure, 10> kRecordedFigures = {{
    {"fuel_consumed", &BenchRecord::fuel_consumed},
    {"runtime_signature", &BenchRecord::runtime_signature},
    {"total_memory_usage", &BenchRecord::total_memory_usage},
    {"curr_memory_usage", &BenchRecord::curr_memory_usage},
    {"max_memory_usage", &BenchRecord::max_memory_usage},
    {"reports", &BenchRecord::reports},
    {"plugin_seconds", &BenchRecord::plugin_seconds},
    {"wall_seconds", &BenchRecord::wall_seconds},
    {"cpu_seconds", &BenchRecord::cpu_seconds},
    {"peak_rss_bytes", &BenchRecord::peak_rss_bytes},
}};

// Sets every recorded figure of `record` to the call's value of it (0 in a member that is not
// optional when the call gave none: the plug-in time of a call that never sent it, which an
// unsolved run's table entry takes as at least its limit).
void take_call_figures(BenchRecord &record, const CallOutcome &outcome);

nlohmann::ordered_json to_json(const BenchRecord &record);
// Reads a line written by to_json; throws std::runtime_error naming the missing or bad field.
BenchRecord bench_record_from_json(const nlohmann::json &line);

// What a table row stands for: the directory, else the file, else the track.
const std::string &row_of(const BenchRecord &record);
// The instance and seed a record ran (the file's row too, when a directory holds it): the runs
// of two plug-ins with the same key are a pair.
std::string instance_key(const BenchRecord &record);
// The run a record is the result of: the plug-in build, the instance and the seed. Two records
// with the same key are the same run.
std::string run_key(const BenchRecord &record);

// The outcome a record names; no value for a word that names none (a line of another program).
std::optional<Outcome> recorded_outcome(const BenchRecord &record);
// A run the plug-in failed: its outcome is a fault (Outcome::plugin_fault), or an unknown word.
bool plugin_fault(const BenchRecord &record);

// A figure of a run, exact for a solved run and a lower bound for an unsolved one (the run
// would have needed more than it spent).
template <class T>
struct Observation {
  T value{};
  bool at_least = false;
  bool operator==(const Observation &) const = default;
};

// A percentile over observations some of which are lower bounds: exact, or known only to be
// above its value (it falls on an unsolved run), or at least its value (unsolved runs below it
// could lie above it once they were run to the end).
enum class Bound { exact, above, at_least };

template <class T>
struct Estimate {
  T value{};
  Bound bound = Bound::exact;
  bool operator==(const Estimate &) const = default;
};

// The fuel and plug-in time a record counts with: exact when solved; when not, what the run
// spent (a timed-out run at least its limit).
Observation<uint64_t> fuel_observation(const BenchRecord &record);
Observation<double> seconds_observation(const BenchRecord &record);
// The same for processor time; none for a line without it.
std::optional<Observation<double>> cpu_observation(const BenchRecord &record);

struct TrackSummary {
  std::string track;   // the row: a track, a file or a directory
  std::string kind;    // which of the three: "track", "file" or "directory"
  std::string plugin;  // the plug-in's label (A, B, ...) when the records name several
  uint64_t variable_count = 0;
  uint32_t clause_ratio_permille = 0;
  uint64_t runs = 0, solved = 0, faults = 0, fuel_exhausted = 0, timed_out = 0, out_of_memory = 0;
  // Nearest-rank median and 90th percentile over every run, unsolved ones as lower bounds.
  std::optional<Estimate<uint64_t>> fuel_median, fuel_p90;
  std::optional<Estimate<double>> seconds_median, seconds_p90;
  // Mean over every run with an unsolved run counted at twice the limit; no value without one.
  std::optional<double> par2_seconds, par2_fuel;
  std::optional<int64_t> peak_memory;  // the largest max_memory_usage
  // Processor time as the kernel counted it: median over every run (an unsolved one at least what
  // it used, a timed-out one at least its limit), PAR-2 with the limit --cpu-limit, else
  // --timeout; and the largest peak resident set. None for lines without them.
  std::optional<Estimate<double>> cpu_median;
  std::optional<double> par2_cpu;
  std::optional<uint64_t> peak_rss;
  // The row's plug-in reports no fuel (a build without metering): its fuel figures are none.
  bool unmetered = false;
  // Answers against the known verdicts (the lines' `expected`): runs of an instance whose verdict
  // is known, and of those expected UNSAT; correct: a verified solution of an instance not
  // expected UNSAT; wrong: a claimed solution that does not verify (a faulty report), or a
  // verified one of an instance expected UNSAT (the expectation is wrong); unknown: the rest.
  uint64_t expected_runs = 0, expected_unsat_runs = 0, correct = 0, wrong = 0;
  uint64_t unknown() const { return runs - correct - wrong; }
  // Over the runs of instances that can be solved: those not expected UNSAT.
  double solve_rate() const {
    const uint64_t solvable = runs - expected_unsat_runs;
    return solvable == 0 ? 0 : static_cast<double>(solved) / static_cast<double>(solvable);
  }
};

// One summary per row (and plug-in), in the order in which they first appear.
std::vector<TrackSummary> summarize(const std::vector<BenchRecord> &records);

// The labels A, B, ... of the plug-ins of `records` by SHA-256, in order of first appearance,
// with the file name each was given as.
std::vector<std::pair<std::string, std::string>> plugin_labels(
    const std::vector<BenchRecord> &records);

// The SHA-256 of every plug-in of `records` that is not metered: every run of it that reported
// its globals spent no fuel (a metered build charges fuel in every call), and one did.
std::vector<std::string> unmetered_plugins(const std::vector<BenchRecord> &records);

// The label of the plug-in at `index` of plugin_labels: A, B, ..., Z, AA, AB, ...
std::string plugin_label(std::size_t index);

// The nearest-rank percentile (0 < p <= 100) of an unsorted sample; no value when it is empty.
template <class T>
std::optional<T> percentile(std::vector<T> sample, double p);

// The same over observations. L, the nearest rank with every lower bound taken at its value (one
// sorting after an exact value equal to it), is a lower bound of the true percentile; it is
// `above` when it falls on a lower bound, exact when it equals U, the nearest rank of the exact
// values alone with every lower bound taken as infinite (an upper bound), and `at_least` else.
template <class T>
std::optional<Estimate<T>> censored_percentile(std::vector<Observation<T>> sample, double p);

// The time limit an unsolved run counts twice in PAR-2: --timeout, else --cpu-limit.
std::optional<double> par2_time_limit(const RunSettings &settings);
// The fuel limit: the --fuel budget, unless it is unlimited or the plug-in's own.
std::optional<uint64_t> par2_fuel_limit(const RunSettings &settings);

// The summary as text cells, `rows[0]` the header: what the table shows and the HTML report
// shows the same way. The first `names` columns name the row (the row, and the plug-in).
struct SummaryCells {
  std::vector<std::vector<std::string>> rows;
  std::size_t names = 1;
};
SummaryCells summary_cells(const std::vector<TrackSummary> &summaries);

// The lines that say what the columns of the summary mean (and what "unmetered" means, when a
// row is).
std::string summary_legend(const std::vector<TrackSummary> &summaries);
// The line that says why a row of a plug-in without metering has no fuel figures.
extern const char *const kUnmeteredLegend;
// The line that says what the verdict columns count, shown when some verdict is known.
extern const char *const kVerdictLegend;

// The summary table as aligned text lines, after the legend.
std::string summary_table(const std::vector<TrackSummary> &summaries);

}  // namespace orvel
