// The runs a plot draws as one line each: per row and plug-in when the rows are few, else per
// plug-in over the whole batch (hundreds of files would be hundreds of lines). The gnuplot plots
// and the HTML report draw the same lines.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "host/orvel/bench/bench_statistics.h"

namespace orvel {

struct RunGroup {
  std::string name;
  std::vector<const BenchRecord *> runs;
  std::size_t plugin = 0;  // its plug-in's place: each plug-in is drawn with its own dashes
  bool unmetered = false;  // its plug-in reports no fuel: it is left out of the fuel plots
};

// The most lines a plot draws per row and plug-in; with more, one line per plug-in.
inline constexpr std::size_t kMostPlotLines = 8;

// The groups in order of first appearance; the records must outlive them.
std::vector<RunGroup> run_groups(const std::vector<BenchRecord> &records);

// One group per instance (a file, or a track) and plug-in: the runs of its seeds.
std::vector<RunGroup> instance_groups(const std::vector<BenchRecord> &records);

}  // namespace orvel
