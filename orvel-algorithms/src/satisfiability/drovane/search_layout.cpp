// Building the packed copy of the clauses and occurrence lists that the flip loop prefers.
#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"

namespace orvel_algorithms::satisfiability::drovane {

bool PackedLayout::fits(const SolverState &state, uint64_t longest_clause) {
  // Every clause has at most three literals, so three times the number of working clauses
  // bounds every offset into the lists, and every key (twice a clause index) is below twice
  // that number.
  static_assert(PackedView::kKeyScale <= kLongestClause);
  return longest_clause <= kLongestClause &&
         state.working_clauses.size() < (uint64_t{1} << 32) / kLongestClause;
}

PackedLayout::PackedLayout(const SolverState &state) {
  const ClauseList &clauses = state.working_clauses;
  const uint64_t clause_count = clauses.size();
  // No product below can overflow: fits() bounds the number of working clauses, and the
  // solver already holds lists of 32 bytes for each variable.
  record_storage_.assign_zeroed(clause_count * kRecordSlots);
  for (uint64_t c = 0; c < clause_count; ++c) {
    uint32_t *record = &record_storage_[c * kRecordSlots];
    const Clause &clause = clauses[c];
    assert(clause.size() <= kLongestClause);
    // A slot is below 2^32: a variable index is below 2^31. The common three literals go
    // without a loop.
    const auto slot = [](int32_t literal) { return static_cast<uint32_t>(literal_slot(literal)); };
    if (clause.size() == 3) {
      record[0] = slot(clause[0]);
      record[1] = slot(clause[1]);
      record[2] = slot(clause[2]);
    } else {
      for (uint64_t i = 0; i < clause.size(); ++i) record[i] = slot(clause[i]);
    }
    record[kLongestClause] = static_cast<uint32_t>(clause.size());
    uniform_ = uniform_ && clause.size() == kLongestClause;
  }

  const uint64_t variable_count = state.pos_occurrences.size();
  uint64_t occurrences = 0;
  for (uint64_t v = 0; v < variable_count; ++v)
    occurrences += state.pos_occurrences[v].size() + state.neg_occurrences[v].size();
  offset_storage_.reserve(2 * variable_count + 1);
  index_storage_.reserve(occurrences);
  const auto append = [&](const OccurrenceList &list) {
    offset_storage_.push_back_reserved(static_cast<Index>(index_storage_.size()));
    for (uint64_t c : list)
      index_storage_.push_back_reserved(static_cast<Index>(PackedView::key(c)));
  };
  for (uint64_t v = 0; v < variable_count; ++v) {
    append(state.pos_occurrences[v]);
    append(state.neg_occurrences[v]);
  }
  offset_storage_.push_back_reserved(static_cast<Index>(index_storage_.size()));
}

#ifndef NDEBUG
void PackedLayout::hand_back(SolverState &state) const {
  for (uint64_t c = 0; c < state.working_clauses.size(); ++c) {
    Clause &clause = state.working_clauses[c];
    const uint32_t *record = &record_storage_[c * kRecordSlots];
    assert(record[kLongestClause] == clause.size());
    for (uint64_t i = 0; i < clause.size(); ++i) {
      const auto variable = static_cast<int32_t>(PackedView::variable(record[i]));
      clause[i] = (record[i] & 1) != 0 ? -(variable + 1) : variable + 1;
    }
  }
}
#endif

}  // namespace orvel_algorithms::satisfiability::drovane
