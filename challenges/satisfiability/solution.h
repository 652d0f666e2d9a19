// Solution and SolutionData: a truth assignment, as saved by the solver and as exchanged.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel_challenges::satisfiability {

// Entry i is the value of variable i; every saved solution has variable_count entries.
struct Solution {
  std::vector<bool> assignment;

  friend bool operator==(const Solution &, const Solution &) = default;
};

// What a host hands on for one solved challenge: the solution and the metering figures of the
// call that found it.
struct SolutionData {
  Solution solution;
  uint64_t fuel_consumed = 0;
  uint64_t runtime_signature = 0;
  int64_t total_memory_usage = 0;
  int64_t max_memory_usage = 0;

  friend bool operator==(const SolutionData &, const SolutionData &) = default;
};

}  // namespace orvel_challenges::satisfiability
