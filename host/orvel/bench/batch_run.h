// Running a planned batch (batch_plan.h) and its summary: every job in its own child process,
// its JSON line written as it ends, the table of what ran (and the comparison, the plots), and
// orvel bench's exit status from the outcomes, an interruption or a failed output.
#pragma once

#include <cstdio>
#include <optional>
#include <vector>

#include "host/orvel/bench/batch_plan.h"
#include "host/orvel/bench/bench_plot.h"
#include "host/orvel/bench/bench_statistics.h"

namespace orvel {

// Runs the plan's jobs, prints the summary of every run it holds (the recorded ones of a resumed
// batch too) and returns orvel bench's exit status.
int run_planned_batch(const BatchPlan &plan);

// The table of `records` on `out` (and the comparison of two plug-ins), a warning for runs killed
// from outside, and the plots when `plot` is given.
void report_summary(const std::vector<BenchRecord> &records, const std::optional<PlotFiles> &plot,
                    std::FILE *out);

// 1 when the plug-in failed on some run, else 0.
int batch_exit_status(const std::vector<BenchRecord> &records);

}  // namespace orvel
