// The --plot of orvel bench, drawn by gnuplot as SVG (or PNG): for a batch of tracks, solve rate
// and median fuel against the clause ratio, one line per variable count, so that the phase
// transition shows at a glance; for every batch, a cactus plot (the solved runs sorted by fuel
// and by time) and a run-length distribution (the fraction solved against the fuel budget), the
// way local-search solvers are compared.
#pragma once

#include <string>
#include <vector>

#include "host/orvel/bench/bench_statistics.h"

namespace orvel {

// True when a gnuplot executable is on PATH.
bool gnuplot_available();

// Where the plots of `--plot NAME.EXT` go: NAME.EXT holds the phase plot of a batch of tracks
// (the cactus plot otherwise), NAME-cactus.EXT and NAME-rld.EXT the others; a batch of files
// adds NAME-rld-instances.EXT (a line per file), a comparison NAME-scatter.EXT.
struct PlotFiles {
  std::string main, cactus, run_length, instance_run_length, scatter;
};

// Throws UsageError for a name that ends neither in .svg nor in .png.
PlotFiles plot_files(const std::string &path);

// Throws UsageError when a plot file could not be written (its directory is missing or not
// writable, or it exists and is not a writable regular file), so that this shows before a batch
// runs instead of after it.
void check_plot_files(const PlotFiles &files);

// The gnuplot scripts (data inline).
std::string plot_script(const std::vector<TrackSummary> &summaries, const std::string &svg_path);
std::string cactus_script(const std::vector<BenchRecord> &records, const std::string &path);
std::string run_length_script(const std::vector<BenchRecord> &records, const std::string &path);
// One line per instance file (per track for generated instances), and plug-in.
std::string instance_run_length_script(const std::vector<BenchRecord> &records,
                                       const std::string &path);
// A against B per (instance, seed) run, in fuel (unless a plug-in is unmetered) and in time, on
// log axes with the lines B = A, B = 2A and B = A/2; a run that one of them did not solve is
// drawn at the border. Empty unless the records hold exactly two plug-ins.
std::string scatter_script(const std::vector<BenchRecord> &records, const std::string &path);

// Draws every plot and returns the lines that say where they went; throws std::runtime_error
// when gnuplot is missing or fails.
std::vector<std::string> draw_plots(const std::vector<TrackSummary> &summaries,
                                    const std::vector<BenchRecord> &records,
                                    const PlotFiles &files);

// Runs gnuplot on one script; throws std::runtime_error when gnuplot is missing or fails.
void run_gnuplot(const std::string &script, const std::string &path);

}  // namespace orvel
