// The challenge that the metering tests and the probe process charge: small, satisfiable and
// the same in every process.
#pragma once

#include "challenges/satisfiability/boundary_form.h"

namespace drovane::testing {

inline orvel_challenges::satisfiability::BoundaryChallenge fixed_challenge() {
  return orvel_challenges::satisfiability::BoundaryChallenge({7, 1, 2}, 4,
                                                             {{1, -2}, {2, 3}, {-3, 4}, {-1, -4}});
}

}  // namespace drovane::testing
