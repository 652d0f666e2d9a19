// Building the break counts and the per-clause words from the starting assignment.
#include "orvel-algorithms/src/satisfiability/drovane/break_counts.h"

#include <cassert>

namespace orvel_algorithms::satisfiability::drovane {

BreakCounts::BreakCounts(const SolverState &state, const PackedView &layout) {
  assert(fits(state));
  const uint64_t clause_count = state.working_clauses.size();
  const uint8_t *assignment = state.assignment.data();
  // No product can overflow: the packed copy already holds four words per clause.
  word_storage_.assign_zeroed(clause_count * ClauseWords::kWords);
  // One more slot than variables: the flip's spare, which absorbs the moves that do not count.
  break_storage_.assign_zeroed(state.assignment.size() + 1);
  // What a literal adds to its clause's truth word: its step when it is true, else nothing.
  const auto share = [assignment](PackedView::Literal literal) {
    const uint64_t v = PackedView::variable(literal);
    return assignment[v] == PackedView::value_making_true(literal) ? ClauseWords::literal_step(v)
                                                                   : 0;
  };
  for (uint64_t c = 0; c < clause_count; ++c) {
    const LiteralSpan<PackedView::Literal> clause = layout.clause(PackedView::key(c));
    uint32_t truth = 0;
    if (clause.length == 3) {  // the common length, without a loop
      truth = share(clause.literals[0]) + share(clause.literals[1]) + share(clause.literals[2]);
    } else {
      for (uint64_t i = 0; i < clause.length; ++i) truth += share(clause.literals[i]);
    }
    assert(ClauseWords::true_count(truth) == state.true_count[c]);
    if (ClauseWords::true_count(truth) == 1) ++break_storage_[ClauseWords::true_sum(truth)];
    uint32_t *words = &word_storage_[c * ClauseWords::kWords];
    words[ClauseWords::kTruth] = truth;
    const uint64_t position = state.unsat_position[c];
    words[ClauseWords::kPosition] =
        position == kNotUnsatisfied ? WordUnsatList::kAbsent : static_cast<uint32_t>(position);
  }
}

void BreakCounts::hand_back(SolverState &state) const {
  const uint64_t clause_count = state.true_count.size();
  assert(word_storage_.size() == clause_count * ClauseWords::kWords);
  for (uint64_t c = 0; c < clause_count; ++c) {
    const uint32_t *words = &word_storage_[c * ClauseWords::kWords];
    state.true_count[c] = static_cast<uint8_t>(ClauseWords::true_count(words[ClauseWords::kTruth]));
    const uint32_t position = words[ClauseWords::kPosition];
    state.unsat_position[c] = position == WordUnsatList::kAbsent ? kNotUnsatisfied : position;
  }
}

}  // namespace orvel_algorithms::satisfiability::drovane
