// Building the clause headers of the boundary form over a Challenge's own literal storage.
#include "challenges/satisfiability/boundary_form.h"

#include <cstring>

namespace orvel_challenges::satisfiability {

namespace {

// Empty clauses and an empty clause list still get a valid, suitably aligned address, as the
// plug-in may form address + 0 from them.
int32_t empty_literals[1];
DrovaneClause empty_headers[1];

}  // namespace

BoundaryChallenge::BoundaryChallenge(const Challenge &challenge) {
  const ClauseTable &clauses = challenge.clauses;
  headers_.reserve(clauses.size());
  for (uint64_t i = 0; i < clauses.size(); ++i) {
    const std::span<const int32_t> clause = clauses[i];
    // The plug-in never writes through the literal address; the C layout has no const.
    int32_t *literals = clause.empty() ? empty_literals : const_cast<int32_t *>(clause.data());
    headers_.push_back(DrovaneClause{clause.size(), literals, clause.size()});
  }
  challenge_.capacity = headers_.size();
  challenge_.clauses = headers_.empty() ? empty_headers : headers_.data();
  challenge_.clause_count = headers_.size();
  std::memcpy(challenge_.seed, challenge.seed.data(), sizeof challenge_.seed);
  challenge_.variable_count = challenge.variable_count;
}

}  // namespace orvel_challenges::satisfiability
