#include "host/orvel/report/report_runs.h"

#include <set>

namespace orvel {

namespace {

constexpr int64_t kLargestExactInteger = (int64_t{1} << 53) - 1;

}  // namespace

nlohmann::ordered_json run_object(const BenchRecord &record, const nlohmann::json &line,
                                  const std::string &plugin_label) {
  nlohmann::ordered_json run;
  run["instance"] = record.file.empty() ? record.track : record.file;
  if (!plugin_label.empty()) run["plugin"] = plugin_label;
  std::set<std::string> settings = {"plugin", "plugin_sha256", "plugin_position"};
  for (const auto &[key, value] : comparable_settings(record.settings)) settings.insert(key);
  for (const auto &[key, value] : line.items()) {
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

ReportRuns report_runs(std::vector<BenchRecord> records, const std::vector<nlohmann::json> &lines) {
  ReportRuns runs;
  const auto plugins = plugin_labels(records);
  for (std::size_t k = 0; k < records.size(); ++k) {
    const BenchRecord &r = records[k];
    std::string label;
    if (plugins.size() > 1)
      for (std::size_t i = 0; i < plugins.size(); ++i)
        if (plugins[i].first == r.settings.plugin_sha256) label = plugin_label(i);
    runs.objects.push_back(
        run_object(r, k < lines.size() ? lines[k] : nlohmann::json(to_json(r)), label));
    runs.labels.push_back(std::move(label));
  }
  runs.records = std::move(records);
  return runs;
}

std::optional<double> run_number(const nlohmann::ordered_json &run, const std::string &key) {
  const auto it = run.find(key);
  if (it == run.end()) return std::nullopt;
  if (it->is_number()) return it->get<double>();
  if (it->is_string()) {
    // A large integer, written as a string.
    const std::string &text = it->get_ref<const std::string &>();
    char *end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    if (!text.empty() && end == text.c_str() + text.size()) return value;
  }
  return std::nullopt;
}

const std::vector<RunColumn> &run_columns() {
  static const std::vector<RunColumn> columns = {
      {"instance", "instance", "text"},
      {"directory", "directory", "text"},
      {"seed_index", "seed", "seed"},
      {"plugin", "plug-in", "text"},
      {"outcome", "outcome", "text"},
      {"expected", "expected", "text"},
      {"fuel_consumed", "fuel", "count"},
      {"plugin_seconds", "time in the plug-in", "seconds"},
      {"cpu_seconds", "CPU time", "seconds"},
      {"wall_seconds", "wall time", "seconds"},
      {"max_memory_usage", "peak heap", "bytes"},
      {"peak_rss_bytes", "peak resident memory", "bytes"},
      {"core", "core", "count"},
      {"reports", "reports", "count"},
      {"message", "message", "text"},
  };
  return columns;
}

const std::vector<RunMetric> &run_metrics() {
  static const std::vector<RunMetric> metrics = {
      {"fuel_consumed", "fuel", "fuel"},
      {"plugin_seconds", "time in the plug-in (s)", "time"},
      {"cpu_seconds", "CPU time (s)", "CPU time"},
  };
  return metrics;
}

std::string run_name(const BenchRecord &record, const std::string &plugin_label) {
  return (record.file.empty() ? record.track : record.file) + ", " +
         (record.seed_index ? "seed " + std::to_string(*record.seed_index) : "its own seed") +
         (plugin_label.empty() ? "" : " [" + plugin_label + "]");
}

}  // namespace orvel
