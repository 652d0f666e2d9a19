// Building the break counts and the per-clause truth records from the starting assignment.
#include "orvel-algorithms/src/satisfiability/drovane/break_counts.h"

#include <cassert>

namespace orvel_algorithms::satisfiability::drovane {

BreakCounts::BreakCounts(const SolverState &state, const PackedLayout &layout) {
  const uint64_t clause_count = state.working_clauses.size();
  const uint8_t *assignment = state.assignment.data();
  truth_storage_.assign_zeroed(clause_count);
  // One more slot than variables: the flip's spare, which absorbs the moves that do not count.
  break_storage_.assign_zeroed(state.assignment.size() + 1);
  for (uint64_t c = 0; c < clause_count; ++c) {
    const ClauseSpan clause = layout.clause(c);
    ClauseTruth &truth = truth_storage_[c];
    for (uint64_t i = 0; i < clause.length; ++i) {
      const int32_t literal = clause.literals[i];
      const uint64_t v = variable_of(literal);
      if ((assignment[v] != 0) == (literal > 0)) {
        truth.true_xor ^= static_cast<uint32_t>(v);
        ++truth.true_count;
      }
    }
    assert(truth.true_count == state.true_count[c]);
    if (truth.true_count == 1) ++break_storage_[truth.true_xor];
  }
}

void BreakCounts::hand_back(HeapVector<uint8_t> &true_count) const {
  assert(true_count.size() == truth_storage_.size());
  for (uint64_t c = 0; c < true_count.size(); ++c)
    true_count[c] = static_cast<uint8_t>(truth_storage_[c].true_count);
}

}  // namespace orvel_algorithms::satisfiability::drovane
