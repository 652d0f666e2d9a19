// One pass over the literal table; stops at the first clause without a true literal.
#include "challenges/satisfiability/assignment_check.h"

#include <cassert>
#include <string>

namespace orvel_challenges::satisfiability {

// Looks in each clause for one true literal and returns the index of the first clause that has
// none, which includes an empty clause. clause_text renders a single clause on its own.
std::optional<uint64_t> first_unsatisfied_clause(const Challenge &challenge,
                                                 std::span<const uint8_t> assignment,
                                                 std::span<const uint8_t> named) {
  assert(named.empty() || named.size() == assignment.size());
  const auto &clauses = challenge.clauses;
  for (uint64_t c = 0; c < clauses.size(); ++c) {
    bool satisfied = false;
    for (int32_t literal : clauses[c]) {
      if (literal == 0) continue;
      // Widening before the negation keeps the most negative int32_t representable; literal -3
      // gives variable 2.
      const uint64_t variable =
          (literal > 0 ? static_cast<uint64_t>(literal)
                       : static_cast<uint64_t>(-static_cast<int64_t>(literal))) -
          1;
      // The range test must come first, as it guards the reads of both `named` and `assignment`.
      if (variable < assignment.size() && (named.empty() || named[variable] != 0) &&
          (assignment[variable] == 1) == (literal > 0)) {
        satisfied = true;
        break;
      }
    }
    if (!satisfied) return c;
  }
  return std::nullopt;
}

std::string clause_text(std::span<const int32_t> clause, std::size_t limit) {
  std::string text;
  for (std::size_t i = 0; i < clause.size() && i < limit; ++i)
    text += std::to_string(clause[i]) + " ";
  // With limit 2, the clause 1 -2 3 becomes "1 -2 ... 0".
  if (clause.size() > limit) text += "... ";
  return text + "0";
}

}  // namespace orvel_challenges::satisfiability
