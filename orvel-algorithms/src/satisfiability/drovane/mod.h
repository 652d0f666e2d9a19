// The drovane solver: a deterministic focused random walk over the clauses of one challenge.
#pragma once

#include "abi/plugin_abi.h"
#include "platform/json_value.h"

namespace orvel_algorithms::satisfiability::drovane {

using Hyperparameters = ::drovane::platform::JsonObject;

// Solves one challenge, reporting through `save_solution`: the all-false assignment first, and a
// satisfying assignment at the end when the search succeeds. Returns success on every path that
// returns; failures (an invalid literal, no variables, an exhausted heap) raise.
DrovaneErrorValue solve_challenge(const DrovaneChallenge *challenge,
                                  DrovaneSaveSolution save_solution,
                                  const Hyperparameters *hyperparameters);

// Writes the module's help text to standard output.
void help();

}  // namespace orvel_algorithms::satisfiability::drovane
