// A plain, unoptimised model of the solver, written step by step from the description of its
// phases, for comparing reports with the plug-in on many small challenges.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace drovane_test {

struct ModelRun {
  std::vector<std::vector<uint8_t>> reports;  // every assignment the model saves, in order
  bool failed = false;                        // the call would end in a failure
  // What the run went through, for checking that a set of challenges covers the paths.
  bool contradiction = false;
  uint64_t max_flips = 0;
  uint64_t flips = 0;
  uint64_t sampled_steps = 0;
  uint64_t free_steps = 0;
  uint64_t walk_steps = 0;
  uint64_t greedy_steps = 0;
};

ModelRun run_model(const std::array<uint8_t, 32> &seed, uint64_t variable_count,
                   const std::vector<std::vector<int32_t>> &clauses);

}  // namespace drovane_test
