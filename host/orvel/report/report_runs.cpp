/*
 * Turns bench records and their parsed result lines into the data that the page's table and plots
 * read. report_runs builds one JSON object per record through run_object and keeps records, labels
 * and objects in parallel vectors, so one index names the same run in all three. shown_columns
 * then scans the finished objects to decide the table's columns. run_number reads figures back out
 * of them, including the integers that run_object had to write as strings. The fixed tables of
 * columns and metrics tie field names to their labels.
 */
#include "host/orvel/report/report_runs.h"

#include <algorithm>
#include <set>

namespace orvel {

namespace {

// Up to 2^53 - 1 a double tells every integer from its neighbours; 2^53 + 1 would already round to
// 2^53.
constexpr int64_t kLargestExactInteger = (int64_t{1} << 53) - 1;

}  // namespace

nlohmann::ordered_json run_object(const BenchRecord &record, const nlohmann::json &line,
                                  const std::string &plugin_label) {
  nlohmann::ordered_json run;
  run["instance"] = record.file.empty() ? record.track : record.file;
  if (!plugin_label.empty()) run["plugin"] = plugin_label;
  // The plug-in fields are named here so that the line's own are dropped: the page shows the label
  // instead, or nothing when there is one plug-in.
  std::set<std::string> settings = {"plugin", "plugin_sha256", "plugin_position"};
  for (const auto &[key, value] : comparable_settings(record.settings)) settings.insert(key);
  for (const auto &[key, value] : line.items()) {
    // The second test keeps the values set above: a line with its own "instance" field cannot
    // replace the one taken from the record.
    if (settings.count(key) != 0 || run.contains(key)) continue;
    // A solved run's assignment and the plan of the whole batch (on a batch's first line) are
    // as long as the instance or the batch and of no use to read: the page says what is left
    // out, the line holds it.
    if (key == "solution" && value.is_string()) {
      run[key] = std::to_string(value.get_ref<const std::string &>().size()) +
                 " characters, left out of the page";
      continue;
    }
    if (key == "batch_plan") {
      run[key] = "the plan of the batch, left out of the page (its digest: batch_sha256)";
      continue;
    }
    // Unsigned values are tested apart because reading a large one as int64_t would wrap:
    // 18446744073709551615 would become -1 and pass as small. Fractions are stored unchanged.
    if ((value.is_number_unsigned() && value.get<uint64_t>() > kLargestExactInteger) ||
        (value.is_number_integer() && !value.is_number_unsigned() &&
         (value.get<int64_t>() > kLargestExactInteger ||
          value.get<int64_t>() < -kLargestExactInteger)))
      run[key] = value.dump();
    else
      run[key] = value;
  }
  return run;
}

// Takes the records by value and moves them into the result.
ReportRuns report_runs(std::vector<BenchRecord> records, const std::vector<nlohmann::json> &lines) {
  ReportRuns runs;
  const auto plugins = plugin_labels(records);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const BenchRecord &r = records[k];
    std::string label;
    // The label is found by the plug-in's digest, and stays empty when there is only one plug-in.
    if (plugins.size() > 1)
      for (std::size_t i = 0; i < plugins.size(); ++i)
        if (plugins[i].first == r.settings.plugin_sha256) label = plugin_label(i);
    // A record without a line of its own falls back to the record written as JSON.
    runs.objects.push_back(
        run_object(r, k < lines.size() ? lines[k] : nlohmann::json(to_json(r)), label));
    runs.labels.push_back(std::move(label));
  }
  // Moved last, because the loop above still reads the records.
  runs.records = std::move(records);
  return runs;
}

// Booleans give none, like null and ordinary text.
std::optional<double> run_number(const nlohmann::ordered_json &run, const std::string &key) {
  const auto it = run.find(key);
  if (it == run.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    // A large integer, written as a string.
    const std::string &text = it->get_ref<const std::string &>();
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // The whole text must parse, so "12abc" is refused; the empty string needs its own test
    // because strtod stops at its end too. "9007199254740993" is accepted but rounds to
    // 9007199254740992.
    if (!text.empty() && end == text.c_str() + text.size()) return value;
  }
  return std::nullopt;
}

const std::vector<RunColumn> &run_columns() {
  static const std::vector<RunColumn> columns = {
      {"instance", "instance", "text"},
      {"directory", "directory", "text"},
      {"variable_count", "variables", "count"},
      {"clause_count", "clauses", "count"},
      {"seed_index", "seed", "seed"},
      {"plugin", "plug-in", "text"},
      {"outcome", "outcome", "text"},
      {"expected", "expected", "text"},
      {"fuel_consumed", "fuel", "count"},
      {"plugin_seconds", "time in the plug-in", "seconds"},
      {"cpu_seconds", "CPU time", "seconds"},
      {"wall_seconds", "wall time", "seconds"},
      {"max_memory_usage", "peak heap", "bytes"},
      {"total_memory_usage", "heap allocated", "bytes"},
      {"peak_rss_bytes", "peak resident memory", "bytes"},
      {"core", "core", "count"},
      {"reports", "reports", "count"},
      {"message", "message", "text"},
  };
  return columns;
}

namespace {

bool ends_with(const std::string &text, const std::string &suffix) {
  // The length test comes first because the subtraction is unsigned and would wrap for a text
  // shorter than the suffix.
  return text.size() >= suffix.size() &&
         text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// Fields that are in another column already (the instance, the outcome), identities rather than
// figures, the whole-batch fields a line may carry, and the heap left in use after a call (0 but
// for a plug-in that leaks), which the run's whole line shows.
bool never_a_column(const std::string &key) {
  static const std::set<std::string> keys = {"track",
                                             "file",
                                             "solved",
                                             "seed",
                                             "runtime_signature",
                                             "batch_plan",
                                             "solution",
                                             "batch_sha256",
                                             "clause_ratio_permille",
                                             "curr_memory_usage"};
  return keys.count(key) != 0 || ends_with(key, "_sha256");
}

}  // namespace

std::vector<ShownColumn> shown_columns(const ReportRuns &runs) {
  // A field that is null in every run counts as absent.
  auto present = [&](const std::string &key) {
    return std::any_of(runs.objects.begin(), runs.objects.end(), [&](const auto &run) {
      const auto it = run.find(key);
      return it != run.end() && !it->is_null();
    });
  };
  std::vector<ShownColumn> columns;
  std::set<std::string> named;
  for (const RunColumn &column : run_columns()) {
    // Remembered so that the second pass does not show the field again under its raw key.
    named.insert(column.key);
    // The seed column also shows that a file ran with its own seed.
    if (present(column.key) || (std::string(column.key) == "seed_index" && !runs.objects.empty()))
      columns.push_back({column.key, column.label, column.kind});
  }
  constexpr std::size_t kLongestText = 200;
  std::set<std::string> others;
  for (const nlohmann::ordered_json &run : runs.objects)
    for (const auto &[key, value] : run.items()) {
      // The first usable value of a field settles its column. A null, an array or a text over 200
      // bytes is passed over without being recorded, so a later run can still add the column.
      if (named.count(key) != 0 || never_a_column(key) || others.count(key) != 0) continue;
      const bool text =
          value.is_string() && value.get_ref<const std::string &>().size() <= kLongestText;
      if (!value.is_number() && !value.is_boolean() && !text) continue;
      others.insert(key);
      std::string label = key;
      std::replace(label.begin(), label.end(), '_', ' ');
      // The key's ending wins over the value's type: "queue_wait_seconds" is labelled "queue wait
      // seconds" with kind seconds. A boolean ends up as text.
      const std::string kind = ends_with(key, "_seconds") ? "seconds"
                               : ends_with(key, "_bytes") ? "bytes"
                               : value.is_number()        ? "count"
                                                          : "text";
      columns.push_back({key, label, kind});
    }
  return columns;
}

// Fuel must stay first: the run-length plots take the front entry as their fuel metric.
const std::vector<RunMetric> &run_metrics() {
  static const std::vector<RunMetric> metrics = {
      {"fuel_consumed", "fuel", "fuel"},
      {"plugin_seconds", "time in the plug-in (s)", "time"},
      {"cpu_seconds", "CPU time (s)", "CPU time"},
  };
  return metrics;
}

// For example "a.cnf, seed 3 [B]"; the track stands in when the record has no file.
std::string run_name(const BenchRecord &record, const std::string &plugin_label) {
  return (record.file.empty() ? record.track : record.file) + ", " +
         (record.seed_index ? "seed " + std::to_string(*record.seed_index) : "its own seed") +
         (plugin_label.empty() ? "" : " [" + plugin_label + "]");
}

}  // namespace orvel
