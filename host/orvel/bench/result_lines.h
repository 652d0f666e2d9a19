// Reading the result lines of orvel bench back (for --from and --resume) under the rules that
// keep a summary honest: lines of different settings are never merged, a run is counted once,
// and the cut-off last line of an interrupted run is skipped instead of failing the whole file.
#pragma once

#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/orvel/bench/bench_statistics.h"
#include "host/orvel/bench/recorded_plan.h"

namespace orvel {

struct ResultLines {
  std::vector<BenchRecord> records;
  std::vector<std::string> sources;  // "FILE:LINE" of each record
  // Each record's line as read, with every field it has (also those of a newer orvel).
  std::vector<nlohmann::json> lines;
  // Bytes of the last file up to the end of its last whole line; less than its size when the
  // last line was cut off.
  std::size_t whole_lines_size = 0;
  bool cut_off = false;
  // The last file ends with a result line that lacks its newline.
  bool unterminated = false;
  // The plans the lines carry, by their digest (a record's `batch`).
  std::map<std::string, RecordedPlan> plans;
};

// "SETTING: X in FIRST, Y in SECOND" for the first setting in which the two differ; none when
// they agree. The plug-in is compared only when `with_plugin` is set.
std::optional<std::string> settings_difference(const RunSettings &first, const RunSettings &second,
                                               bool with_plugin);

// Reads every file in turn. Throws UsageError for a line that is not a result line (other than a
// cut-off last line), for lines whose settings differ (naming both files and the setting), and
// for files that hold the runs of different plug-ins. A second result of the same run is
// dropped; what is skipped is said on `warnings`.
ResultLines read_result_files(const std::vector<std::string> &files, std::FILE *warnings);

}  // namespace orvel
