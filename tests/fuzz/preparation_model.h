// Independent models of what the solver must conclude about a challenge, used as oracles: how
// clause preparation ends, and (for a handful of variables) whether the clauses can be satisfied.
#pragma once

#include <cstdint>
#include <vector>

namespace drovane::fuzz {

// How a call must end by the time preparation is over.
enum class PreparationOutcome {
  failure,        // an invalid literal is examined, or there are no variables and no clauses
  contradiction,  // a clause loses every literal: success after the all-false report only
  prepared,       // the search phases run
};

// Follows the preparation rules literally (passes to a fixpoint, fixes taking effect at once,
// literals after a discarding point never examined), on a plain copy of the clauses. A prepared
// challenge with no variables is a failure too (the density divides by the variable count).
PreparationOutcome model_preparation(uint64_t variable_count,
                                     const std::vector<std::vector<int32_t>> &clauses);

// Whether some assignment satisfies every clause, deciding over the distinct valid variables the
// clauses mention (at most `kMaxBruteForceVariables`); an invalid literal counts as false.
inline constexpr unsigned kMaxBruteForceVariables = 16;
bool brute_force_satisfiable(uint64_t variable_count,
                             const std::vector<std::vector<int32_t>> &clauses);

}  // namespace drovane::fuzz
