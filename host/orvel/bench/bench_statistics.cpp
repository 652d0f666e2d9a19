// Records to and from JSON lines, and the per-row figures of a batch. Every run counts: an
// unsolved one (timed out, out of fuel, flip budget spent, or failed) enters the percentiles as a
// lower bound of what it would have needed, so that a binding limit cannot make a row look faster
// by dropping its slow runs.
#include "host/orvel/bench/bench_statistics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <stdexcept>

#include "host/orvel/call/call_figures.h"
#include "host/orvel/support/aligned_table.h"

namespace orvel {

namespace {

// Tells std::optional members from plain ones at compile time, so one generic lambda can treat
// both. The primary template answers false and the specialization matches std::optional exactly.
// is_optional strips the reference first, because decltype(r.*member) is a reference type and
// would otherwise fall to the primary.
template <class T>
constexpr bool is_optional_v = false;
template <class T>
constexpr bool is_optional_v<std::optional<T>> = true;
// Whether a member of a record (as `record.*member` gives it) may have no value.
template <class Member>
constexpr bool is_optional = is_optional_v<std::remove_cvref_t<Member>>;

// Calls visit(key, member) for every recorded figure, with the member's own pointer type.
template <class Visit>
void for_each_recorded_figure(Visit visit) {
  // This one table drives take_call_figures, to_json and bench_record_from_json, so a figure added
  // to it is taken, written and read under the same key. std::visit instantiates the visitor for
  // each alternative of figure.member, which is why callers pass generic lambdas that branch with
  // if constexpr.
  for (const RecordedFigure &figure : kRecordedFigures)
    std::visit([&](auto member) { visit(std::string(figure.key), member); }, figure.member);
}

// Names the figures whose key a line may lack. The strings must equal the keys in
// kRecordedFigures, or the reader would reject lines without them.
bool is_kernel_figure(const std::string &key) {
  return key == "cpu_seconds" || key == "peak_rss_bytes";
}

// A limit of 0 is no limit and is written as null.
nlohmann::json limit_json(double value) {
  // Negative values come out as null too, so the written number is strictly positive.
  return value > 0 ? nlohmann::json(value) : nlohmann::json(nullptr);
}

}  // namespace

// Looks each figure up in the outcome by its key and stores it in the matching member. An optional
// member stays distinguishable from a measured zero when the call gave no figure, while a plain
// member becomes its type's zero value.
void take_call_figures(BenchRecord &r, const CallOutcome &outcome) {
  for_each_recorded_figure([&](const std::string &key, auto member) {
    using Member = std::remove_reference_t<decltype(r.*member)>;
    if constexpr (is_optional<Member>)
      r.*member = figure_value<typename Member::value_type>(outcome, key);
    else  // 0 for a call that gave none (the time of a call that never sent it)
      r.*member = figure_value<Member>(outcome, key).value_or(Member{});
  });
}

// The settings as key and JSON value, in a form that can be compared pair by pair. to_json writes
// these same pairs into the line, so their keys must match the ones bench_record_from_json asks
// for. The plug-in's name, hash and position are left out here and written separately, since they
// identify the plug-in and not the conditions of the run.
std::vector<std::pair<std::string, nlohmann::json>> comparable_settings(const RunSettings &s) {
  // A single fixed pair makes two records without settings equal to each other and different from
  // a record that has them.
  if (!s.recorded) return {{"settings", "not recorded (a line of an older orvel)"}};
  return {
      {"fuel_budget", s.fuel_budget ? nlohmann::json(*s.fuel_budget) : nlohmann::json("default")},
      {"timeout_seconds", limit_json(s.timeout_seconds)},
      {"cpu_limit_seconds", limit_json(s.cpu_limit_seconds)},
      {"memory_limit_mib",
       s.memory_limit_mib != 0 ? nlohmann::json(s.memory_limit_mib) : nlohmann::json(nullptr)},
      {"hyperparameters",
       s.hyperparameters ? nlohmann::json(*s.hyperparameters) : nlohmann::json(nullptr)},
      {"orvel_version", s.orvel_version},
  };
}

// Writes the keys in insertion order, which ordered_json keeps. A key the reader insists on is
// written even without a value, as null; a key that it tests with contains may be dropped.
// Changing which group a key is in means changing bench_record_from_json as well.
nlohmann::ordered_json to_json(const BenchRecord &r) {
  nlohmann::ordered_json line;
  // The presence of "file" is what tells the reader that the run was of a file. A record with an
  // empty file name is therefore written as a track, with the clause ratio that the reader then
  // requires.
  if (r.file.empty()) {
    line["track"] = r.track;
  } else {
    line["file"] = r.file;
    if (!r.directory.empty()) line["directory"] = r.directory;
  }
  line["variable_count"] = r.variable_count;
  if (r.file.empty()) line["clause_ratio_permille"] = r.clause_ratio_permille;
  line["clause_count"] = r.clause_count;
  auto optional = [&](const char *key, const auto &value) {
    if (value)
      line[key] = *value;
    else
      line[key] = nullptr;
  };
  optional("seed_index", r.seed_index);
  line["seed"] = r.seed;
  optional("instance_sha256", r.instance_sha256);
  optional("clauses_sha256", r.clauses_sha256);
  optional("expected", r.expected);
  line["outcome"] = r.outcome;
  line["solved"] = r.solved;
  for_each_recorded_figure([&](const std::string &key, auto member) {
    if constexpr (is_optional<decltype(r.*member)>)
      optional(key.c_str(), r.*member);
    else
      line[key] = r.*member;
  });
  // These two appear only when there is something to say; the reader leaves the members at their
  // initial values when the keys are absent.
  if (!r.message.empty()) line["message"] = r.message;
  if (r.leftover_processes != 0) line["leftover_processes"] = r.leftover_processes;
  optional("core", r.core);
  // The key "plugin_sha256" doubles as the mark of recorded settings: the reader sets
  // settings.recorded from its presence alone.
  if (r.settings.recorded) {
    line["plugin"] = r.settings.plugin;
    line["plugin_sha256"] = r.settings.plugin_sha256;
    for (const auto &[key, value] : comparable_settings(r.settings)) line[key] = value;
    if (r.settings.plugin_position) line["plugin_position"] = *r.settings.plugin_position;
  }
  // With a batch the shard key must follow, even as null, because the reader requires it then. A
  // shard_count of 0 stands for an unsharded batch; shard 2 of 5 is written as "2/5".
  if (!r.batch.empty()) {
    line["batch_sha256"] = r.batch;
    if (r.shard_count != 0)
      line["shard"] = std::to_string(r.shard_index) + "/" + std::to_string(r.shard_count);
    else
      line["shard"] = nullptr;
  }
  if (!r.solution.empty()) line["solution"] = r.solution;
  return line;
}

// The inverse of to_json, tolerant of keys that some lines do not have. Each failure leaves as
// std::runtime_error: missing keys and bad values are thrown directly, and the JSON library's type
// errors are translated at the end.
BenchRecord bench_record_from_json(const nlohmann::json &line) {
  // Checks before indexing because operator[] on a const JSON object must not be given a key that
  // is absent. It also turns a line that is no object into an ordinary error.
  auto field = [&](const char *key) -> const nlohmann::json & {
    if (!line.is_object() || !line.contains(key))
      throw std::runtime_error(std::string("no field '") + key + "'");
    return line[key];
  };
  try {
    BenchRecord r;
    // A file name decides the kind of record. An empty one is refused, since row_of, instance_key
    // and to_json all take an empty file to mean a track.
    if (line.is_object() && line.contains("file")) {
      r.file = field("file").get<std::string>();
      if (r.file.empty()) throw std::runtime_error("an empty 'file'");
      if (line.contains("directory")) r.directory = line["directory"].get<std::string>();
    } else {
      r.track = field("track").get<std::string>();
      r.clause_ratio_permille = field("clause_ratio_permille").get<uint32_t>();
    }
    r.variable_count = field("variable_count").get<uint64_t>();
    r.clause_count = field("clause_count").get<uint64_t>();
    // The key must be there, but null is a legitimate value and leaves the member without one. The
    // target type is taken from the optional's value_type, so the same lambda serves strings and
    // numbers.
    auto optional = [&](const char *key, auto &value) {
      const nlohmann::json &v = field(key);
      if (!v.is_null())
        value = v.get<typename std::remove_reference_t<decltype(value)>::value_type>();
    };
    optional("seed_index", r.seed_index);
    r.seed = field("seed").get<std::string>();
    // Lines of an orvel that recorded no instance identity or expected verdict lack these.
    for (auto [key, member] : {std::pair{"instance_sha256", &BenchRecord::instance_sha256},
                               std::pair{"clauses_sha256", &BenchRecord::clauses_sha256},
                               std::pair{"expected", &BenchRecord::expected}})
      if (line.contains(key)) optional(key, r.*member);
    if (r.expected && *r.expected != "SAT" && *r.expected != "UNSAT")
      throw std::runtime_error("'expected' is neither \"SAT\" nor \"UNSAT\"");
    r.outcome = field("outcome").get<std::string>();
    r.solved = field("solved").get<bool>();
    for_each_recorded_figure([&](const std::string &key, auto member) {
      // The kernel's figures are not in the lines of an orvel that did not measure them.
      if (is_kernel_figure(key) && !line.contains(key)) return;
      // A plain member has no way to hold null, so null there ends as a type error, while an
      // optional member accepts it.
      if constexpr (is_optional<decltype(r.*member)>)
        optional(key.c_str(), r.*member);
      else
        r.*member = field(key.c_str()).get<std::remove_reference_t<decltype(r.*member)>>();
    });
    if (line.contains("message")) r.message = line["message"].get<std::string>();
    if (line.contains("leftover_processes"))
      r.leftover_processes = line["leftover_processes"].get<uint64_t>();
    if (line.contains("core")) optional("core", r.core);
    // Lines of an orvel that recorded no settings have none of these; they merge only with
    // each other.
    RunSettings &s = r.settings;
    // From here on the settings are all or nothing: once the hash is present, the other settings
    // except plugin_position are required.
    s.recorded = line.contains("plugin_sha256");
    if (s.recorded) {
      s.plugin = field("plugin").get<std::string>();
      s.plugin_sha256 = field("plugin_sha256").get<std::string>();
      // "default" leaves fuel_budget without a value, which to_json turns back into the same word.
      // Any other non-integer, a fraction included, is an error.
      const nlohmann::json &fuel = field("fuel_budget");
      if (fuel.is_number_integer())
        s.fuel_budget = fuel.get<int64_t>();
      else if (fuel != "default")
        throw std::runtime_error("'fuel_budget' is neither a number nor \"default\"");
      // Unlike the optional lambda this fills plain members. Null, written for no limit, leaves
      // the member at its initial value.
      auto limit = [&](const char *key, auto &value) {
        const nlohmann::json &v = field(key);
        if (!v.is_null()) value = v.get<std::remove_reference_t<decltype(value)>>();
      };
      limit("timeout_seconds", s.timeout_seconds);
      limit("cpu_limit_seconds", s.cpu_limit_seconds);
      limit("memory_limit_mib", s.memory_limit_mib);
      optional("hyperparameters", s.hyperparameters);
      s.orvel_version = field("orvel_version").get<std::string>();
      if (line.contains("plugin_position")) optional("plugin_position", s.plugin_position);
    }
    if (line.contains("batch_sha256")) {
      r.batch = line["batch_sha256"].get<std::string>();
      const nlohmann::json &shard = field("shard");
      if (!shard.is_null()) {
        const std::string text = shard.get<std::string>();
        const std::size_t slash = text.find('/');
        // std::stoull reports garbage with invalid_argument and overflow with out_of_range, both
        // of which are logic_error. Throwing invalid_argument for the local checks too lets one
        // handler give a single message that quotes the text.
        try {
          if (slash == std::string::npos) throw std::invalid_argument("no slash");
          std::size_t end_index = 0, end_count = 0;
          r.shard_index = std::stoull(text.substr(0, slash), &end_index);
          r.shard_count = std::stoull(text.substr(slash + 1), &end_count);
          // std::stoull stops quietly at the first character that is no digit, so the end
          // positions are compared with the full lengths. "2/5x" is refused because 1 of 2
          // characters was read, "0/5" because counting starts at 1, and "6/5" because K exceeds
          // N. N = 0 is excluded as well, since K is at least 1.
          if (end_index != slash || end_count != text.size() - slash - 1 || r.shard_index == 0 ||
              r.shard_index > r.shard_count)
            throw std::invalid_argument("out of range");
        } catch (const std::logic_error &) {
          throw std::runtime_error("'shard' is not K/N with 1 <= K <= N: '" + text + "'");
        }
      }
    }
    if (line.contains("solution")) r.solution = line["solution"].get<std::string>();
    return r;
  } catch (const nlohmann::json::exception &error) {
    // Only the library's own exceptions are caught here; the runtime_errors thrown above pass
    // through with their more specific text.
    throw std::runtime_error(std::string("a field of the wrong type: ") + error.what());
  }
}

// The most general name wins: the directory, then the file, then the track. The result refers into
// the record, so it must not outlive it.
const std::string &row_of(const BenchRecord &r) {
  return !r.directory.empty() ? r.directory : !r.file.empty() ? r.file : r.track;
}

// The prefix keeps a track and a file of the same name apart, and the newline separates the name
// from the seed.
std::string instance_key(const BenchRecord &r) {
  // A file named itself and the same file in a named directory are runs of two rows.
  return (r.file.empty() ? "track " + r.track
                         : "file " + r.file + (r.directory.empty() ? "" : " in " + r.directory)) +
         '\n' + r.seed;
}

// Puts the plug-in's hash before the instance, so the same instance and seed run by two plug-ins
// give two keys.
std::string run_key(const BenchRecord &r) {
  return r.settings.plugin_sha256 + '\n' + instance_key(r);
}

std::optional<Outcome> recorded_outcome(const BenchRecord &r) { return Outcome::named(r.outcome); }

// An outcome name that maps to no known Outcome counts as a fault, so a record with an unfamiliar
// outcome still shows up in the faults column.
bool plugin_fault(const BenchRecord &r) {
  const std::optional<Outcome> outcome = recorded_outcome(r);
  return !outcome || outcome->plugin_fault();
}

Observation<uint64_t> fuel_observation(const BenchRecord &r) {
  // A call killed for its time has no figures: it spent at least nothing that is known.
  return {r.fuel_consumed.value_or(0), !r.solved};
}

// A solved run gives its exact time. An unsolved one gives a lower bound: a run out of fuel after
// 0.4 s counts as at least 0.4 s, and one timed out at a 10 s limit with 0 s reported counts as at
// least 10 s. The larger of report and limit is kept, so the bound never falls below what was
// reported.
Observation<double> seconds_observation(const BenchRecord &r) {
  if (r.solved) return {r.plugin_seconds, false};
  double spent = r.plugin_seconds;
  if (recorded_outcome(r) == Outcome::timed_out) {
    // Killed at the limit before it could say how long it ran in the plug-in.
    const double limit =
        r.settings.timeout_seconds > 0 ? r.settings.timeout_seconds : r.settings.cpu_limit_seconds;
    spent = std::max(spent, limit > 0 ? limit : r.wall_seconds);
  }
  return {spent, true};
}

// Without a kernel figure there is no observation, and summarize then leaves the CPU columns of
// the whole row empty. Only a processor-time limit raises the bound of a timed-out run; reaching a
// wall-clock timeout does not show how much processor time was used.
std::optional<Observation<double>> cpu_observation(const BenchRecord &r) {
  if (!r.cpu_seconds) return std::nullopt;
  if (r.solved) return Observation<double>{*r.cpu_seconds, false};
  double spent = *r.cpu_seconds;
  if (recorded_outcome(r) == Outcome::timed_out && r.settings.cpu_limit_seconds > 0)
    spent = std::max(spent, r.settings.cpu_limit_seconds);
  return Observation<double>{spent, true};
}

// Nearest rank: the result is a member of the sample and is never interpolated. For 5 values and p
// = 90 the rank is ceil(4.5) = 5, so the largest is returned. The clamps keep p = 0 at the first
// value and a rank past the end at the last.
template <class T>
std::optional<T> percentile(std::vector<T> sample, double p) {
  if (sample.empty()) return std::nullopt;
  std::sort(sample.begin(), sample.end());
  const double rank = std::ceil(p / 100.0 * static_cast<double>(sample.size()));
  const std::size_t index = rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1;
  return sample[std::min(index, sample.size() - 1)];
}

// The template bodies live in this source file, so other files can link only against the types
// instantiated here. The same holds for censored_percentile below.
template std::optional<uint64_t> percentile(std::vector<uint64_t>, double);
template std::optional<double> percentile(std::vector<double>, double);

// Nearest rank over exact values and lower bounds. The true percentile lies between two extremes:
// L, with each unsolved run needing just its bound, and U, with each needing endlessly more. Take
// 10, 20 unsolved, 30 and 40. At p = 75 the rank is 3, so L is 30, but the third exact value is
// 40, which gives >=30. At p = 50 the rank falls on the unsolved 20, which gives >20.
template <class T>
std::optional<Estimate<T>> censored_percentile(std::vector<Observation<T>> sample, double p) {
  if (sample.empty()) return std::nullopt;
  // At equal values the exact one sorts first, because a run that needed more than X belongs after
  // a run that needed exactly X. Without the tie-break the bound reported for ties would depend on
  // the input order.
  std::sort(sample.begin(), sample.end(), [](const Observation<T> &a, const Observation<T> &b) {
    return a.value < b.value || (a.value == b.value && !a.at_least && b.at_least);
  });
  const double rank = std::ceil(p / 100.0 * static_cast<double>(sample.size()));
  const std::size_t index =
      std::min(rank < 1 ? 0 : static_cast<std::size_t>(rank) - 1, sample.size() - 1);
  const Observation<T> &lower = sample[index];
  if (lower.at_least) return Estimate<T>{lower.value, Bound::above};
  // The exact values in order; the index-th of them is U, when there are that many.
  std::size_t exact_seen = 0;
  // The counter advances only on exact values, since the left side of the && is tested first. When
  // L and U agree, the unsolved runs cannot move the percentile and it is exact: for 10, 20 and an
  // unsolved 30 at p = 50 both are 20.
  for (const Observation<T> &o : sample)
    if (!o.at_least && exact_seen++ == index)
      return Estimate<T>{lower.value, o.value == lower.value ? Bound::exact : Bound::at_least};
  // Fewer exact values than the rank asks for, so U has no finite value and only the lower end is
  // known.
  return Estimate<T>{lower.value, Bound::at_least};
}

template std::optional<Estimate<uint64_t>> censored_percentile(std::vector<Observation<uint64_t>>,
                                                               double);
template std::optional<Estimate<double>> censored_percentile(std::vector<Observation<double>>,
                                                             double);

// Prefers the wall-clock limit over the processor-time one, the same order as seconds_observation,
// so that the penalty and the lower bound of a timed-out run rest on the same limit.
std::optional<double> par2_time_limit(const RunSettings &s) {
  if (s.timeout_seconds > 0) return s.timeout_seconds;
  if (s.cpu_limit_seconds > 0) return s.cpu_limit_seconds;
  return std::nullopt;
}

// A default, non-positive or INT64_MAX budget gives no limit to penalize against. The largest
// limit returned is 2^63 - 2, so the doubling in summarize still fits in uint64_t.
std::optional<uint64_t> par2_fuel_limit(const RunSettings &s) {
  if (!s.fuel_budget || *s.fuel_budget <= 0 || *s.fuel_budget == INT64_MAX) return std::nullopt;
  return static_cast<uint64_t>(*s.fuel_budget);
}

// Lists each distinct plug-in once, by hash, in order of first appearance. The index in this list
// becomes the letter from plugin_label. The recorded positions matter only for exactly two
// plug-ins that both have one; otherwise the order of the records stands.
std::vector<std::pair<std::string, std::string>> plugin_labels(
    const std::vector<BenchRecord> &records) {
  std::vector<std::pair<std::string, std::string>> labels;  // (sha256, file name)
  std::vector<std::optional<uint64_t>> positions;
  for (const BenchRecord &r : records) {
    const std::string &sha = r.settings.plugin_sha256;
    if (std::none_of(labels.begin(), labels.end(), [&](const auto &l) { return l.first == sha; })) {
      labels.emplace_back(sha, r.settings.plugin);
      positions.push_back(r.settings.plugin_position);
    }
  }
  // Lines are written as runs end, so the first line may be B's; the recorded places decide.
  if (labels.size() == 2 && positions[0] && positions[1] && *positions[0] > *positions[1])
    std::swap(labels[0], labels[1]);
  return labels;
}

// A plug-in is unmetered when it reported fuel at least once and each report was 0. One whose runs
// all lack the figure, for instance because they were killed, never enters the map and is not
// called unmetered. The result is ordered by hash.
std::vector<std::string> unmetered_plugins(const std::vector<BenchRecord> &records) {
  std::map<std::string, bool> metered;  // SHA-256 -> some run spent fuel
  for (const BenchRecord &r : records)
    if (r.fuel_consumed) metered[r.settings.plugin_sha256] |= *r.fuel_consumed != 0;
  std::vector<std::string> unmetered;
  for (const auto &[sha, spent] : metered)
    if (!spent) unmetered.push_back(sha);
  return unmetered;
}

// Counts like spreadsheet columns, in base 26 without a zero digit, hence the i - 1 in each step.
// Index 0 gives A, 25 gives Z, and 26 gives AA: i = 27 yields A and leaves i = 1, which yields A
// again.
std::string plugin_label(std::size_t index) {
  std::string label;
  for (std::size_t i = index + 1; i > 0; i = (i - 1) / 26)
    label.insert(label.begin(), static_cast<char>('A' + (i - 1) % 26));
  return label;
}

// Makes one pass over the records to collect counts, observations and PAR-2 sums per row and
// plug-in, then a second over the rows to turn them into percentiles and means. Rows come out in
// the order in which they first appear.
std::vector<TrackSummary> summarize(const std::vector<BenchRecord> &records) {
  const auto labels = plugin_labels(records);
  const std::vector<std::string> unmetered = unmetered_plugins(records);
  std::map<std::string, std::size_t> label_of;
  for (std::size_t i = 0; i < labels.size(); ++i) label_of[labels[i].first] = i;
  // What a row gathers until its last record is in. Percentiles need the whole sample, and the
  // PAR-2 sums are divided by the run count only at the end.
  struct Row {
    TrackSummary summary;
    std::vector<Observation<uint64_t>> fuel;
    std::vector<Observation<double>> seconds;
    double par2_seconds = 0, par2_fuel = 0, par2_cpu = 0;
    std::vector<Observation<double>> cpu;
    bool every_cpu = true;  // every run has its processor time
    std::optional<double> time_limit;
    std::optional<uint64_t> fuel_limit;
  };
  std::vector<Row> rows;
  std::map<std::string, std::size_t> position;
  for (const BenchRecord &r : records) {
    // The map holds indexes into rows and not pointers, because push_back may move the rows. The
    // candidate index rows.size() is used only if the key is new.
    auto [it, added] =
        position.try_emplace(row_of(r) + '\n' + r.settings.plugin_sha256, rows.size());
    if (added) {
      Row row;
      row.summary.track = row_of(r);
      row.summary.kind = !r.directory.empty() ? "directory" : !r.file.empty() ? "file" : "track";
      if (labels.size() > 1) row.summary.plugin = plugin_label(label_of[r.settings.plugin_sha256]);
      row.summary.variable_count = r.variable_count;
      row.summary.clause_ratio_permille = r.clause_ratio_permille;
      row.summary.unmetered = std::find(unmetered.begin(), unmetered.end(),
                                        r.settings.plugin_sha256) != unmetered.end();
      // Merged lines agree on their settings, so the first record's limits are the row's.
      row.time_limit = par2_time_limit(r.settings);
      row.fuel_limit = par2_fuel_limit(r.settings);
      rows.push_back(std::move(row));
    }
    // Taken after the possible push_back, which could have invalidated an earlier reference.
    Row &row = rows[it->second];
    TrackSummary &s = row.summary;
    ++s.runs;
    s.solved += r.solved ? 1 : 0;
    const std::optional<Outcome> outcome = recorded_outcome(r);
    // Comparing an optional without a value to a string gives false, so a run of unknown verdict
    // is not expected UNSAT and, when solved, counts as correct.
    const bool expected_unsat = r.expected == std::string("UNSAT");
    s.expected_runs += r.expected ? 1 : 0;
    s.expected_unsat_runs += expected_unsat ? 1 : 0;
    s.correct += r.solved && !expected_unsat ? 1 : 0;
    // The || binds tighter than the conditional, so a run adds at most 1 even if both conditions
    // hold. The outcome comparisons are false for an unrecognized outcome.
    s.wrong += (r.solved && expected_unsat) || outcome == Outcome::faulty_report ? 1 : 0;
    s.faults += plugin_fault(r) ? 1 : 0;
    s.fuel_exhausted += outcome == Outcome::fuel_exhausted ? 1 : 0;
    s.timed_out += outcome == Outcome::timed_out ? 1 : 0;
    s.out_of_memory += outcome == Outcome::out_of_memory ? 1 : 0;
    row.fuel.push_back(fuel_observation(r));
    row.seconds.push_back(seconds_observation(r));
    // A solved run adds its own time and an unsolved one twice the limit. With a 10 s limit, runs
    // of 2 s and 4 s and one unsolved sum to 26 and average about 8.7 s.
    if (row.time_limit) row.par2_seconds += r.solved ? r.plugin_seconds : 2 * *row.time_limit;
    if (row.fuel_limit)
      row.par2_fuel +=
          static_cast<double>(r.solved ? r.fuel_consumed.value_or(0) : 2 * *row.fuel_limit);
    // Starting from the smallest int64_t lets the first reported figure win whatever its value;
    // the peak stays empty if no run reports one.
    if (r.max_memory_usage)
      s.peak_memory = std::max(s.peak_memory.value_or(INT64_MIN), *r.max_memory_usage);
    if (const std::optional<Observation<double>> used = cpu_observation(r)) {
      // With a timeout of 60 s and a CPU limit of 30 s, an unsolved run adds 60 to the CPU sum but
      // 120 to the time sum.
      row.cpu.push_back(*used);
      // The processor-time limit is the one the kernel enforces; the wall-clock one bounds it.
      const std::optional<double> limit = r.settings.cpu_limit_seconds > 0
                                              ? std::optional(r.settings.cpu_limit_seconds)
                                              : par2_time_limit(r.settings);
      if (limit) row.par2_cpu += r.solved ? *r.cpu_seconds : 2 * *limit;
    } else {
      // One run without the figure blanks the row's CPU median and PAR-2, as figures over only
      // some of its runs would not compare with the other columns.
      row.every_cpu = false;
    }
    if (r.peak_rss_bytes) s.peak_rss = std::max(s.peak_rss.value_or(0), *r.peak_rss_bytes);
  }
  std::vector<TrackSummary> summaries;
  for (Row &row : rows) {
    TrackSummary &s = row.summary;
    // Zeros from an unmetered plug-in would read as the best possible fuel, so its fuel estimates
    // and PAR-2 fuel stay empty.
    if (!s.unmetered) {
      s.fuel_median = censored_percentile(row.fuel, 50);
      s.fuel_p90 = censored_percentile(row.fuel, 90);
    }
    s.seconds_median = censored_percentile(row.seconds, 50);
    s.seconds_p90 = censored_percentile(row.seconds, 90);
    const double runs = static_cast<double>(s.runs);
    if (row.time_limit) s.par2_seconds = row.par2_seconds / runs;
    if (row.every_cpu) {
      s.cpu_median = censored_percentile(row.cpu, 50);
      if (row.time_limit) s.par2_cpu = row.par2_cpu / runs;
    }
    if (row.fuel_limit && !s.unmetered) s.par2_fuel = row.par2_fuel / runs;
    summaries.push_back(std::move(s));
  }
  return summaries;
}

namespace {

// Two decimals of milliseconds keep the table's time columns narrow.
std::string table_seconds_text(double value) { return seconds_text(value, 2); }

// Prints "-" for no estimate and otherwise marks the kind of bound: >20, >=30 or a bare 20. The
// format argument renders only the number.
template <class T, class Format>
std::string estimate_text(const std::optional<Estimate<T>> &e, Format format) {
  if (!e) return "-";
  return (e->bound == Bound::above      ? ">"
          : e->bound == Bound::at_least ? ">="
                                        : "") +
         format(e->value);
}

std::string fuel_text(uint64_t value) { return std::to_string(value); }

}  // namespace

namespace {

std::string count_text(uint64_t value) { return std::to_string(value); }

// A build without metering spends no fuel that could be counted: no figure, and a word why.
constexpr const char *kUnmetered = "unmetered";
std::string fuel_estimate_text(const TrackSummary &s, const std::optional<Estimate<uint64_t>> &e) {
  return s.unmetered ? std::string(kUnmetered) : estimate_text(e, fuel_text);
}

// The columns of the summary after the names of its row: a new column of bench's table is one
// entry here (and, when it counts something new, a field of TrackSummary that summarize fills).
struct SummaryColumn {
  std::string_view header;
  std::string (*cell)(const TrackSummary &summary);
  // Shown only when some run's verdict is known (--expected, a "c status" comment).
  bool with_verdicts = false;
};
// The order here is the order on screen. The lambdas capture nothing, which lets them convert to
// plain function pointers, so a cell can depend only on its TrackSummary.
const SummaryColumn kSummaryColumns[] = {
    {"runs", [](const TrackSummary &s) { return count_text(s.runs); }},
    {"solved", [](const TrackSummary &s) { return count_text(s.solved); }},
    {"rate",
     [](const TrackSummary &s) {
       char rate[16];
       std::snprintf(rate, sizeof rate, "%.1f%%", 100 * s.solve_rate());
       return std::string(rate);
     }},
    {"correct", [](const TrackSummary &s) { return count_text(s.correct); }, true},
    {"wrong", [](const TrackSummary &s) { return count_text(s.wrong); }, true},
    {"unknown", [](const TrackSummary &s) { return count_text(s.unknown()); }, true},
    {"fuel median", [](const TrackSummary &s) { return fuel_estimate_text(s, s.fuel_median); }},
    {"fuel p90", [](const TrackSummary &s) { return fuel_estimate_text(s, s.fuel_p90); }},
    {"time median",
     [](const TrackSummary &s) { return estimate_text(s.seconds_median, table_seconds_text); }},
    {"time p90",
     [](const TrackSummary &s) { return estimate_text(s.seconds_p90, table_seconds_text); }},
    {"PAR-2 time",
     [](const TrackSummary &s) {
       return s.par2_seconds ? table_seconds_text(*s.par2_seconds) : std::string("-");
     }},
    {"PAR-2 fuel",
     [](const TrackSummary &s) {
       if (s.unmetered) return std::string(kUnmetered);
       char par2_fuel[32] = "-";
       // A mean of uint64_t values has at most 20 digits, which fits the buffer; without a limit
       // the initial "-" remains.
       if (s.par2_fuel) std::snprintf(par2_fuel, sizeof par2_fuel, "%.0f", *s.par2_fuel);
       return std::string(par2_fuel);
     }},
    {"CPU median",
     [](const TrackSummary &s) { return estimate_text(s.cpu_median, table_seconds_text); }},
    {"PAR-2 CPU",
     [](const TrackSummary &s) {
       return s.par2_cpu ? table_seconds_text(*s.par2_cpu) : std::string("-");
     }},
    {"peak RSS",
     [](const TrackSummary &s) {
       // Integer division drops a partial KiB: 2047 bytes show as 1 KiB.
       return s.peak_rss ? std::to_string(*s.peak_rss / 1024) + " KiB" : std::string("-");
     }},
    {"peak memory",
     [](const TrackSummary &s) {
       return s.peak_memory ? std::to_string(*s.peak_memory) + " B" : std::string("-");
     }},
    {"faults", [](const TrackSummary &s) { return count_text(s.faults); }},
    {"timed out", [](const TrackSummary &s) { return count_text(s.timed_out); }},
    {"out of memory", [](const TrackSummary &s) { return count_text(s.out_of_memory); }},
};

}  // namespace

// Builds the header and then one row of cells per summary. The second member of the result is the
// number of leading name columns, 2 when the plug-in column is present and 1 otherwise, which
// summary_table hands to aligned_table.
SummaryCells summary_cells(const std::vector<TrackSummary> &summaries) {
  const bool several_plugins = std::any_of(summaries.begin(), summaries.end(),
                                           [](const TrackSummary &s) { return !s.plugin.empty(); });
  // The first column is named after what its rows are.
  std::string kind = summaries.empty() ? "track" : summaries[0].kind;
  // A mix of kinds, such as directories beside files, gets the neutral heading "instances"; an
  // empty list keeps "track".
  for (const TrackSummary &s : summaries)
    if (s.kind != kind) kind = "instances";
  std::vector<std::string> header = {kind};
  if (several_plugins) header.push_back("plug-in");
  const bool verdicts = std::any_of(summaries.begin(), summaries.end(),
                                    [](const TrackSummary &s) { return s.expected_runs != 0; });
  // Header and rows both go through this test, which keeps the cells under their headings. The
  // decision is made for the whole table: one row with a known verdict shows the columns for all
  // rows.
  const auto shown = [&](const SummaryColumn &column) { return verdicts || !column.with_verdicts; };
  for (const SummaryColumn &column : kSummaryColumns)
    if (shown(column)) header.emplace_back(column.header);
  std::vector<std::vector<std::string>> rows = {header};
  for (const TrackSummary &s : summaries) {
    std::vector<std::string> row = {s.track};
    if (several_plugins) row.push_back(s.plugin);
    for (const SummaryColumn &column : kSummaryColumns)
      if (shown(column)) row.push_back(column.cell(s));
    rows.push_back(std::move(row));
  }
  return SummaryCells{std::move(rows), several_plugins ? std::size_t{2} : std::size_t{1}};
}

const char *const kUnmeteredLegend =
    "unmetered: a plug-in built without metering reports no fuel; its time and memory still "
    "count.\n";

const char *const kVerdictLegend =
    "correct: a verified solution; wrong: a claimed solution that does not verify, or one of an "
    "instance\nexpected UNSAT; unknown: no answer. rate: over the runs of instances not expected "
    "UNSAT.\n";

std::string summary_legend(const std::vector<TrackSummary> &summaries) {
  const bool any_unmetered = std::any_of(summaries.begin(), summaries.end(),
                                         [](const TrackSummary &s) { return s.unmetered; });
  const bool verdicts = std::any_of(summaries.begin(), summaries.end(),
                                    [](const TrackSummary &s) { return s.expected_runs != 0; });
  // Adjacent literals join into one string, so the lines of the output break only at each \n and
  // not where the source does. The two extra legends are added under the same conditions that put
  // their words in the table.
  return std::string(
             "median and p90 (nearest rank) of fuel and of time in the plug-in are over all runs; "
             "an "
             "unsolved run\n"
             "counts as needing more than it spent (a timed-out one: its limit). >X: the "
             "percentile "
             "falls "
             "on such a\n"
             "run and is more than X; >=X: it is at least X (unsolved runs below X might need "
             "more). "
             "PAR-2: the\n"
             "mean over all runs with an unsolved run counted at twice the limit (time: --timeout, "
             "else "
             "--cpu-limit;\n"
             "fuel: --fuel); - without a limit. faults: runs the plug-in failed. fuel and time: as "
             "the plug-in's\n"
             "process reported them; CPU and peak RSS: the kernel's counts for the call's "
             "processes.\n") +
         (any_unmetered ? kUnmeteredLegend : "") + (verdicts ? kVerdictLegend : "");
}

std::string summary_table(const std::vector<TrackSummary> &summaries) {
  const SummaryCells cells = summary_cells(summaries);
  return summary_legend(summaries) + aligned_table(cells.rows, cells.names);
}

}  // namespace orvel
