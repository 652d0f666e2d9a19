// Two plug-ins on the same batch: per row and overall, what each solved, what only one solved,
// and the paired fuel ratio with a bootstrap interval, so that a change to the solver is judged
// on the same (instance, seed) runs.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/orvel/bench/bench_statistics.h"

namespace orvel {

// Resamples of the bootstrap and the seed of its generator: fixed, so that the same lines give
// the same interval on every machine.
inline constexpr unsigned kBootstrapResamples = 10000;
inline constexpr uint64_t kBootstrapSeed = 0x6f7276656c626f6fULL;

// The geometric mean of ratios and its 95% percentile bootstrap interval: each resample draws
// as many ratios as there are from the ratios sorted by value, index i = (next output of
// std::mt19937_64 seeded with kBootstrapSeed) mod n, with replacement; the interval is the
// nearest-rank 2.5th and 97.5th percentiles of the resamples' geometric means.
struct RatioEstimate {
  uint64_t pairs = 0;
  double geometric_mean = 0, low = 0, high = 0;
};

// No value for an empty sample. Every ratio must be positive.
std::optional<RatioEstimate> paired_ratio(const std::vector<double> &ratios);

struct ComparisonRow {
  std::string row;
  uint64_t pairs = 0;  // (instance, seed) runs that both plug-ins made
  uint64_t solved_a = 0, solved_b = 0;
  uint64_t only_a = 0, only_b = 0;  // solved by one and not the other
  // fuel of B over fuel of A over the pairs both solved
  std::optional<RatioEstimate> fuel_ratio;
};

struct Comparison {
  std::string plugin_a, plugin_b;  // as given, and their SHA-256
  std::string sha256_a, sha256_b;
  std::vector<ComparisonRow> rows;  // in order of first appearance
  ComparisonRow overall;
  uint64_t unpaired = 0;  // runs of one plug-in without a run of the other
  // A plug-in built without metering reports no fuel, so there is no fuel ratio.
  bool unmetered_a = false, unmetered_b = false;
};

// The runs of plug-ins A and B (by SHA-256) on one (instance, seed), in order of first
// appearance; one of the two is missing when only one plug-in made the run.
struct RunPair {
  const BenchRecord *a = nullptr, *b = nullptr;
};
std::vector<RunPair> paired_runs(const std::vector<BenchRecord> &records,
                                 const std::string &sha256_a, const std::string &sha256_b);

// The comparison of the first two plug-ins of `records` (by order of appearance); `records`
// must name exactly two.
Comparison compare_plugins(const std::vector<BenchRecord> &records);

// The comparison as text cells, `rows[0]` the header, a row per row of the batch and "all".
std::vector<std::vector<std::string>> comparison_cells(const Comparison &comparison);
// The lines that name A and B and say what the columns mean (and what is left out).
std::string comparison_legend(const Comparison &comparison);

// The legend, then the cells as an aligned table.
std::string comparison_table(const Comparison &comparison);

}  // namespace orvel
