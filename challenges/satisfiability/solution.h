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

// The structured exchange form of a solution: the assignment as a named field.
struct SolutionData {
  std::vector<bool> assignment;

  friend bool operator==(const SolutionData &, const SolutionData &) = default;
};

}  // namespace orvel_challenges::satisfiability
