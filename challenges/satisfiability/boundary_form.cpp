// Building the clause headers of the boundary form over a Challenge's own literal storage.
#include "challenges/satisfiability/boundary_form.h"

#include <cstring>
#include <span>
#include <utility>

namespace orvel_challenges::satisfiability {

namespace {

// Empty clauses and an empty clause list still get a valid, suitably aligned address, as the
// plug-in may form address + 0 from them.
int32_t empty_literals[1];
DrovaneClause empty_headers[1];

}  // namespace

BoundaryChallenge::BoundaryChallenge(const Challenge &challenge) : record_(&challenge) { build(); }

BoundaryChallenge::BoundaryChallenge(Challenge &&challenge)
    : owned_(std::make_unique<const Challenge>(std::move(challenge))), record_(owned_.get()) {
  build();
}

BoundaryChallenge::BoundaryChallenge(const Seed &seed, uint64_t variable_count,
                                     const std::vector<std::vector<int32_t>> &clauses)
    : BoundaryChallenge(Challenge::from_clauses(seed, variable_count, clauses)) {}

void BoundaryChallenge::build() {
  const ClauseTable &clauses = record_->clauses;
  headers_.reserve(clauses.size());
  for (uint64_t i = 0; i < clauses.size(); ++i) {
    const std::span<const int32_t> clause = clauses[i];
    // The plug-in never writes through the literal address; the C layout has no const.
    int32_t *literals = clause.empty() ? empty_literals : const_cast<int32_t *>(clause.data());
    headers_.push_back(DrovaneClause{clause.size(), literals, clause.size()});
  }
  form_.capacity = headers_.size();
  form_.clauses = headers_.empty() ? empty_headers : headers_.data();
  form_.clause_count = headers_.size();
  std::memcpy(form_.seed, record_->seed.data(), sizeof form_.seed);
  form_.variable_count = record_->variable_count;
}

}  // namespace orvel_challenges::satisfiability
