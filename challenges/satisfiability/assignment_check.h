// Checking an assignment against the clauses of a challenge: what a host does with every report
// of the plug-in, and the one satisfiability check of the tests.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "challenges/satisfiability/challenge.h"

namespace orvel_challenges::satisfiability {

// The index of the first clause that `assignment` (one byte 0 or 1 per variable) leaves
// unsatisfied, or no value when it satisfies every clause. A literal 0 or one beyond the
// assignment makes nothing true. When `named` is given (one byte per variable), a variable whose
// byte is 0 there has no value: a partial assignment, in which neither of its literals is true.
std::optional<uint64_t> first_unsatisfied_clause(const Challenge &challenge,
                                                 std::span<const uint8_t> assignment,
                                                 std::span<const uint8_t> named = {});

// The clause as DIMACS text ("1 -2 3 0"), cut after `limit` literals.
std::string clause_text(std::span<const int32_t> clause, std::size_t limit = 16);

}  // namespace orvel_challenges::satisfiability
