// The two ways the flip loop reads the clauses and occurrence lists: through the solver's own
// lists, or through a packed copy laid out for the cache.
#pragma once

#include <cassert>
#include <cstdint>

#include "orvel-algorithms/src/satisfiability/drovane/solver_state.h"

#define DROVANE_HOT inline __attribute__((always_inline))

namespace orvel_algorithms::satisfiability::drovane {

// The literals of one clause, writable (the search rotates them).
struct ClauseSpan {
  int32_t *literals;
  uint64_t length;
};

// One occurrence list: clause indices in ascending order.
template <class Index>
struct IndexSpan {
  const Index *first;
  const Index *last;
  const Index *begin() const { return first; }
  const Index *end() const { return last; }
};

// The solver's own lists: every clause and every list in storage of its own, so that a step
// goes through a header before it reaches the literals or the clause indices. Serves every
// instance.
class ListLayout {
 public:
  using Index = uint64_t;

  explicit ListLayout(SolverState &state)
      : clauses_(state.working_clauses.data()),
        pos_occurrences_(state.pos_occurrences.data()),
        neg_occurrences_(state.neg_occurrences.data()) {}

  DROVANE_HOT uint64_t clause_length(uint64_t c) const { return clauses_[c].size(); }
  DROVANE_HOT ClauseSpan clause(uint64_t c) const { return {clauses_[c].data(), clauses_[c].size()}; }

  // The clauses that contain l, and those that contain its negation.
  DROVANE_HOT IndexSpan<Index> containing(int32_t l) const { return span(list(l, l > 0)); }
  DROVANE_HOT IndexSpan<Index> containing_negation(int32_t l) const { return span(list(l, l < 0)); }

  // Where clause c is described (its literals are one more load away).
  DROVANE_HOT void prefetch_clause(uint64_t c) const { __builtin_prefetch(&clauses_[c]); }

  // Where the lists of l's variable are described, and where the lists themselves begin.
  DROVANE_HOT void prefetch_descriptions(int32_t l) const {
    __builtin_prefetch(&pos_occurrences_[variable_of(l)]);
    __builtin_prefetch(&neg_occurrences_[variable_of(l)]);
  }
  DROVANE_HOT void prefetch_lists(int32_t l) const {
    __builtin_prefetch(list(l, true).data());
    __builtin_prefetch(list(l, false).data());
  }

 private:
  DROVANE_HOT const OccurrenceList &list(int32_t l, bool positive) const {
    return (positive ? pos_occurrences_ : neg_occurrences_)[variable_of(l)];
  }
  DROVANE_HOT static IndexSpan<Index> span(const OccurrenceList &list) {
    return {list.data(), list.data() + list.size()};
  }

  Clause *clauses_;
  const OccurrenceList *pos_occurrences_;
  const OccurrenceList *neg_occurrences_;
};

// A packed copy for instances whose clauses all have at most three literals (every generated
// instance) and whose occurrences fit 32-bit indices: each clause is one 16-byte record, its
// literals followed by its length in the last slot, so a step reaches a clause with one cache
// miss instead of two; the occurrence lists of literal slot 2v (+v) and 2v + 1 (-v) lie one
// after another in one array of 32-bit clause indices, delimited by an array of offsets, so
// that both lists of a variable are described by one cache line and the lists take half the
// room. The copy holds the same clauses, literals and lists in the same order; the search then
// rotates literals in the copy only, as nothing reads the solver's own clause lists again.
class PackedLayout {
 public:
  using Index = uint32_t;
  static constexpr uint64_t kRecordSlots = 4;
  static constexpr uint64_t kLongestClause = kRecordSlots - 1;

  // Whether the copy can hold this instance.
  static bool fits(const SolverState &state, uint64_t longest_clause);
  // Builds the copy from the solver's prepared clauses and occurrence lists.
  explicit PackedLayout(const SolverState &state);

  DROVANE_HOT uint64_t clause_length(uint64_t c) const {
    return static_cast<uint64_t>(records_[c * kRecordSlots + kLongestClause]);
  }
  DROVANE_HOT ClauseSpan clause(uint64_t c) const {
    return {&records_[c * kRecordSlots], clause_length(c)};
  }

  DROVANE_HOT IndexSpan<Index> containing(int32_t l) const { return span(literal_slot(l)); }
  DROVANE_HOT IndexSpan<Index> containing_negation(int32_t l) const { return span(literal_slot(l) ^ 1); }
  // Both lists of l's variable, which lie one after the other.
  DROVANE_HOT IndexSpan<Index> containing_variable(int32_t l) const {
    const uint64_t first = literal_slot(l) & ~uint64_t{1};
    return {indices_ + offsets_[first], indices_ + offsets_[first + 2]};
  }

  DROVANE_HOT void prefetch_clause(uint64_t c) const { __builtin_prefetch(&records_[c * kRecordSlots]); }
  DROVANE_HOT void prefetch_descriptions(int32_t l) const { __builtin_prefetch(&offsets_[literal_slot(l)]); }
  DROVANE_HOT void prefetch_lists(int32_t l) const {
    const uint64_t first = literal_slot(l) & ~uint64_t{1};
    __builtin_prefetch(indices_ + offsets_[first]);
  }

 private:
  DROVANE_HOT IndexSpan<Index> span(uint64_t s) const {
    return {indices_ + offsets_[s], indices_ + offsets_[s + 1]};
  }

  int32_t *records_;
  const Index *offsets_;
  const Index *indices_;
  HeapVector<int32_t> record_storage_;
  HeapVector<Index> offset_storage_;
  HeapVector<Index> index_storage_;
};

}  // namespace orvel_algorithms::satisfiability::drovane
