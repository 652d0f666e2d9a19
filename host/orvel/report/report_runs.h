// The runs of a report as the page holds them: per run, the fields of its result line that vary
// from run to run (the settings, the same on every line, are shown once), and the columns of the
// page's table of runs. A field that a line does not have is absent, so lines of an older orvel
// and lines with newer fields both show what they hold.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/orvel/bench/bench_statistics.h"

namespace orvel {

// The runs of a report, in the order of their lines: each record, its plug-in's label ("" when
// the records hold one plug-in) and the object the page holds for it.
struct ReportRuns {
  std::vector<BenchRecord> records;
  std::vector<std::string> labels;
  std::vector<nlohmann::ordered_json> objects;
};
// `lines` are the records' lines as read (ResultLines::lines), one per record.
ReportRuns report_runs(std::vector<BenchRecord> records, const std::vector<nlohmann::json> &lines);

// The object of one run: "instance" (the file, else the track), "plugin" (its label A, B, ...
// when the records hold several plug-ins), then every field of its line but the settings, also
// fields this orvel does not know; a recorded solution and a batch's plan are replaced by a
// note of what is left out. Integers beyond
// 2^53, which JavaScript cannot hold exactly, are written as strings.
nlohmann::ordered_json run_object(const BenchRecord &record, const nlohmann::json &line,
                                  const std::string &plugin_label);

// A field of a run as a number: none when it is absent, null or not a number.
std::optional<double> run_number(const nlohmann::ordered_json &run, const std::string &key);

// A column of the table of runs: the field it shows and how.
struct RunColumn {
  const char *key;
  const char *label;
  const char *kind;  // "text", "count", "seconds", "bytes" or "seed"
};

// The named columns, in order.
const std::vector<RunColumn> &run_columns();

// A column the page shows.
struct ShownColumn {
  std::string key, label, kind;
};

// The named columns that some run has (the seed always), then a column for every other field of
// a number or a short text that some run has and that is neither named nor only an identity
// (seeds, digests, the signature): fields of a newer orvel show without a change here. Its
// label is its key; its kind is seconds or bytes by the key's ending, else a count or text.
std::vector<ShownColumn> shown_columns(const ReportRuns &runs);

// The figures a cactus or scatter plot can be drawn on: the field, and how an axis names it.
struct RunMetric {
  const char *key;
  const char *label;
  const char *short_label;
};
const std::vector<RunMetric> &run_metrics();

// "instance, seed k" (or "its own seed"), and " [A]" with a plug-in label: what a point's
// title names its run by.
std::string run_name(const BenchRecord &record, const std::string &plugin_label);

}  // namespace orvel
