// Search parameters: the flip budget, the clause sample size and the random-walk probability,
// derived once from the instance's size and density.
#include <cmath>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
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
  double b = density_percent * 20.0;
  b = b + 1000.0;
  const double c = a * b;
  const double numerator = 10000000000.0 - c;
  double d = density_percent * 0.5;
  d = d + 100.0;
  d = d * 0.8;
  const double quotient = numerator / d;
  return truncate_saturating(quotient);
}

uint64_t clause_sample_size(double n) {
  const double l = std::log(n / 40000.0);
  double s = l + 1.0;
  s = s * 5.0;
  s = std::fmin(s, 10.0);
  s = std::fmax(s, 2.0);
  return truncate_saturating(s);
}

double random_walk_probability(double size_ratio) {
  double w = std::fmin(size_ratio, 0.2);
  w = w * 0.1;
  w = w + 0.52;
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
