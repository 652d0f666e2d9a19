// The two ways the flip loop reads the clauses and occurrence lists: through the solver's own
// lists, or through a packed copy laid out for the cache.
#pragma once

#include <cassert>
#include <cstdint>

#include "orvel-algorithms/src/satisfiability/drovane/solver_state.h"

#define DROVANE_HOT inline __attribute__((always_inline))

namespace orvel_algorithms::satisfiability::drovane {

// The literals of one clause, writable (the search rotates them), in the layout's own form.
template <class Literal>
struct LiteralSpan {
  Literal *literals;
  uint64_t length;
};
using ClauseSpan = LiteralSpan<int32_t>;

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
// instance. Literals are the challenge's signed ones.
class ListLayout {
 public:
  using Index = uint64_t;
  using Literal = int32_t;

  explicit ListLayout(SolverState &state)
      : clauses_(state.working_clauses.data()),
        pos_occurrences_(state.pos_occurrences.data()),
        neg_occurrences_(state.neg_occurrences.data()) {}

  DROVANE_HOT uint64_t clause_length(uint64_t c) const { return clauses_[c].size(); }
  DROVANE_HOT ClauseSpan clause(uint64_t c) const {
    return {clauses_[c].data(), clauses_[c].size()};
  }

  DROVANE_HOT static uint64_t variable(int32_t l) { return variable_of(l); }
  // The value that makes l true.
  DROVANE_HOT static uint8_t value_making_true(int32_t l) { return l > 0 ? 1 : 0; }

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
// room. A record holds each literal as its slot, so that its variable is one shift away and its
// lists are found without a sign test. The copy holds the same clauses, literals and lists in
// the same order; the search then rotates literals in the copy only, as nothing reads the
// solver's own clause lists again.
//
// In the copy a clause is named by its key 2c instead of its index c: the index of its first
// word in arrays of two words per clause (the search's per-clause words), so that a list entry
// addresses those words without a multiplication. The lists hold keys, in the same order.
//
// PackedLayout owns the copy; the search reads it through a PackedView, a plain value that it
// keeps in registers.
class PackedView {
 public:
  using Index = uint32_t;
  using Literal = uint32_t;  // a slot: 2v for +(v+1), 2v + 1 for -(v+1)
  static constexpr uint64_t kRecordSlots = 4;
  static constexpr uint64_t kLongestClause = kRecordSlots - 1;
  static constexpr uint64_t kKeyScale = 2;

  DROVANE_HOT static uint64_t key(uint64_t c) { return c * kKeyScale; }
  DROVANE_HOT static uint64_t clause_index(uint64_t key) { return key / kKeyScale; }

  PackedView(uint32_t *records, const Index *offsets, const Index *indices)
      : records_(records), offsets_(offsets), indices_(indices) {}

  // The clause of key k.
  DROVANE_HOT uint32_t clause_length(uint64_t k) const {
    return (records_ + kLongestClause)[k * kKeyStride];
  }
  DROVANE_HOT LiteralSpan<Literal> clause(uint64_t k) const {
    return {literals(k), clause_length(k)};
  }
  // Its record's literal slots, without reading its length.
  DROVANE_HOT Literal *literals(uint64_t k) const { return &records_[k * kKeyStride]; }

  DROVANE_HOT static uint64_t variable(Literal s) { return s >> 1; }
  DROVANE_HOT static uint8_t value_making_true(Literal s) {
    return static_cast<uint8_t>((s & 1) ^ 1);
  }

  DROVANE_HOT IndexSpan<Index> containing(Literal s) const { return span(s); }
  DROVANE_HOT IndexSpan<Index> containing_negation(Literal s) const { return span(s ^ 1); }

  // Calls f with each clause key of list slot s in order, two at a time after the first one of
  // an odd count: the flip's record loops then test for their end once per two records.
  template <class F>
  DROVANE_HOT void for_each_in_list(uint64_t s, F f) const {
    const Index begin = offsets_[s];
    const Index end = offsets_[s + 1];
    const Index *entry = indices_ + begin;
    const Index *last = indices_ + end;
    if (((end - begin) & 1) != 0) f(*entry++);
    for (; entry != last; entry += 2) {
      f(entry[0]);
      f(entry[1]);
    }
  }
  template <class F>
  DROVANE_HOT void for_each_containing(Literal s, F f) const {
    for_each_in_list(s, f);
  }
  template <class F>
  DROVANE_HOT void for_each_containing_negation(Literal s, F f) const {
    for_each_in_list(s ^ 1, f);
  }

  DROVANE_HOT void prefetch_clause(uint64_t k) const {
    __builtin_prefetch(&records_[k * kKeyStride]);
  }
  // The lists of s's variable, which lie one after the other, from that of s on: the flip of
  // the variable walks that one first.
  DROVANE_HOT void prefetch_lists(Literal s) const { __builtin_prefetch(indices_ + offsets_[s]); }
  DROVANE_HOT const Index *list_start(Literal s) const { return indices_ + offsets_[s]; }

 private:
  static constexpr uint64_t kKeyStride = kRecordSlots / kKeyScale;

  DROVANE_HOT IndexSpan<Index> span(uint64_t s) const {
    return {indices_ + offsets_[s], indices_ + offsets_[s + 1]};
  }

  uint32_t *records_;
  const Index *offsets_;
  const Index *indices_;
};

class PackedLayout {
 public:
  using Index = PackedView::Index;
  static constexpr uint64_t kRecordSlots = PackedView::kRecordSlots;
  static constexpr uint64_t kLongestClause = PackedView::kLongestClause;

  // Whether the copy can hold this instance.
  static bool fits(const SolverState &state, uint64_t longest_clause);
  // Builds the copy from the solver's prepared clauses and occurrence lists.
  explicit PackedLayout(const SolverState &state);

  PackedView view() {
    return {record_storage_.data(), offset_storage_.data(), index_storage_.data()};
  }
  // Whether every clause has exactly kLongestClause literals (every generated instance).
  bool uniform() const { return uniform_; }
  // The literal order that the search left in the copy goes back into the solver's own
  // clauses. Nothing reads those after the search, so only debug builds spend the pass, to
  // keep the state that they check whole.
  void hand_back(SolverState &state) const;

 private:
  HeapVector<uint32_t> record_storage_;
  HeapVector<Index> offset_storage_;
  HeapVector<Index> index_storage_;
  bool uniform_ = true;
};

}  // namespace orvel_algorithms::satisfiability::drovane
