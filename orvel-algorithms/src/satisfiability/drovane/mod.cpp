// PLACEHOLDER solver until the search lands: the all-false report, then success.
#include "orvel-algorithms/src/satisfiability/drovane/mod.h"

#include <cstdio>

#include "challenges/satisfiability/boundary_views.h"
#include "platform/error_value.h"
#include "platform/heap_vector.h"

namespace orvel_algorithms::satisfiability::drovane {

DrovaneErrorValue solve_challenge(const DrovaneChallenge *challenge,
                                  DrovaneSaveSolution save_solution, const Hyperparameters *) {
  orvel_challenges::satisfiability::ChallengeView view(*challenge);
  ::drovane::platform::HeapVector<uint8_t> assignment;
  assignment.assign_zeroed(view.variable_count());
  DrovaneSolution solution{assignment.size(), assignment.data(), assignment.size()};
  auto call = reinterpret_cast<DrovaneSaveSolutionCall>(
      save_solution.ops[DROVANE_SAVE_SOLUTION_CALL_WORD]);
  ::drovane::platform::release_error_value(call(save_solution.object, &solution));
  return 0;
}

void help() {
  std::fputs("No help information available.\n", stdout);
  std::fflush(stdout);
}

}  // namespace orvel_algorithms::satisfiability::drovane
