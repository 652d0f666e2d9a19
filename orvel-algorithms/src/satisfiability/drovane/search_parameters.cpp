// Search parameters: the flip budget, the clause sample size and the random-walk probability,
// derived once from the instance's size and density.
#include <cmath>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "orvel-algorithms/src/satisfiability/drovane/search_constants.h"
#include "random/sampling.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// Truncation toward zero that saturates: a negative value or NaN gives 0, 2^64 or more gives
// all ones.
uint64_t truncate_saturating(double x) {
  if (!(x > 0.0)) return 0;
  if (x >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(x);
}

// Each formula is evaluated one rounded operation at a time, in the order written; fmin and
// fmax give the other operand when one is NaN.
uint64_t flip_budget(double n, double density_percent) {
  const double a = std::sqrt(n);
  double b = density_percent * kFlipBudgetDensityWeight;
  b = b + kFlipBudgetBase;
  const double c = a * b;
  const double numerator = kFlipBudgetWork - c;
  double d = density_percent * kFlipCostDensityWeight;
  d = d + kFlipCostBase;
  d = d * kFlipCostScale;
  const double quotient = numerator / d;
  return truncate_saturating(quotient);
}

uint64_t clause_sample_size(double n) {
  const double l = std::log(n / kSampleSizeVariables);
  double s = l + 1.0;
  s = s * kSampleSizeSlope;
  s = std::fmin(s, kSampleSizeMax);
  s = std::fmax(s, kSampleSizeMin);
  return truncate_saturating(s);
}

double random_walk_probability(double size_ratio) {
  double w = std::fmin(size_ratio, kWalkSizeRatioCap);
  w = w * kWalkSizeRatioWeight;
  w = w + kWalkProbabilityBase;
  return w;
}

}  // namespace

SearchParameters compute_search_parameters(uint64_t variable_count,
                                           const InstanceStatistics &statistics) {
  const double n = static_cast<double>(variable_count);
  SearchParameters parameters{};
  parameters.max_flips = flip_budget(n, static_cast<double>(statistics.density_percent));
  if (parameters.max_flips == 0) return parameters;
  parameters.sample_size = clause_sample_size(n);
  parameters.walk_probability = random_walk_probability(statistics.size_ratio);
  parameters.walk_threshold = ::drovane::random::probability_threshold(parameters.walk_probability);
  assert(parameters.sample_size >= 2 && parameters.sample_size <= 10);
  return parameters;
}

}  // namespace orvel_algorithms::satisfiability::drovane
