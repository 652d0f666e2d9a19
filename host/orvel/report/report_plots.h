// The plots of the HTML report, as the gnuplot ones draw them: for tracks, the solve rate and
// median fuel against the clause ratio; cactus plots (the solved runs of
// each line sorted by their cost), run-length distributions (the fraction solved within a fuel
// budget, per line and per instance), and for a comparison, scatter plots of A against B per
// run, with the diagonal and the 2x lines and the runs one did not solve at the border.
#pragma once

#include <string>
#include <vector>

#include "host/orvel/report/report_runs.h"
#include "host/orvel/report/svg_chart.h"

namespace orvel {

struct ReportFigure {
  Chart chart;
  std::string caption;  // what the plot shows, and what it leaves out
};

// Every plot that the runs give, in the order the page shows them.
std::vector<ReportFigure> report_figures(const ReportRuns &runs);

}  // namespace orvel
