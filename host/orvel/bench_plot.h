// The --plot of orvel bench: solve rate and median fuel against the clause ratio, one line per
// variable count, drawn by gnuplot as SVG, so that the phase transition shows at a glance.
#pragma once

#include <string>
#include <vector>

#include "host/orvel/bench_statistics.h"

namespace orvel {

// True when a gnuplot executable is on PATH.
bool gnuplot_available();

// The gnuplot script that draws `summaries` into `svg_path` (data inline).
std::string plot_script(const std::vector<TrackSummary> &summaries, const std::string &svg_path);

// Runs gnuplot on the script; throws std::runtime_error when gnuplot is missing or fails.
void draw_plot(const std::vector<TrackSummary> &summaries, const std::string &svg_path);

}  // namespace orvel
