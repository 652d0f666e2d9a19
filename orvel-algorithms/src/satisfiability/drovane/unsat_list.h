// The list of unsatisfied clauses as the flip loop keeps it: positions in registers, constant-time
// removal by swap with the last entry, appends into the room reserved for every clause.
#pragma once

#include <cassert>
#include <cstdint>
#include <limits>

#include "orvel-algorithms/src/satisfiability/drovane/search_constants.h"
#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"
#include "orvel-algorithms/src/satisfiability/drovane/solver_state.h"

namespace orvel_algorithms::satisfiability::drovane {

// Each clause's place in the list is a Position, every kStride-th one from `positions`: an
// array of its own, or a field of a larger per-clause record that the flip reads anyway, so
// that moving a clause in or out of the list touches no further cache line for it.
template <class Position, uint64_t kStride>
class UnsatList {
 public:
  // Marks a clause that is not in the list.
  static constexpr Position kAbsent = std::numeric_limits<Position>::max();

  UnsatList(SolverState &state, Position *positions)
      : clauses_(state.unsat_clauses.data()),
        size_(state.unsat_clauses.size()),
        position_(positions) {}

  uint64_t size() const { return size_; }

  // The clause a search step works on, from the step's drawn word r: drawn uniformly, or the
  // shortest of an evenly spaced sample of k clauses (the sample size), where a later candidate
  // replaces the best only when it is strictly shorter. When every clause has the same length
  // (kUniformLength, 0 when they may differ), the shortest is the first candidate, at r modulo
  // the spacing (the list's size divided by k, rounded down).
  template <uint64_t kUniformLength, class Layout>
  DROVANE_HOT uint64_t choose(uint64_t r, uint64_t k, const Layout &layout) const {
    const bool uniform_pick = r < kUniformPickThreshold || size_ <= k;
    if (kUniformLength != 0) return clauses_[r % (uniform_pick ? size_ : size_ / k)];
    if (uniform_pick) return clauses_[r % size_];
    const uint64_t step = size_ / k;
    uint64_t position = r % step;
    uint64_t best = clauses_[position];
    auto best_length = layout.clause_length(best);
    for (uint64_t i = 1; i < k; ++i) {
      position += step;
      const uint64_t candidate = clauses_[position];
      const auto length = layout.clause_length(candidate);
      best = length < best_length ? candidate : best;
      best_length = length < best_length ? length : best_length;
    }
    return best;
  }

  // Constant-time removal: the last entry takes the place of d. When d is itself the last
  // entry, it is written to the place just past the list and its place is then cleared, which
  // leaves the list as the plain rule does, without a branch.
  DROVANE_HOT void remove(uint64_t d) {
    const uint64_t p = position(d);
    assert(p < size_ && clauses_[p] == d);
    const uint64_t last = clauses_[--size_];
    clauses_[p] = last;
    position(last) = static_cast<Position>(p);
    position(d) = kAbsent;
  }

  // Room for every clause was reserved, and a clause is in the list at most once.
  DROVANE_HOT void append(uint64_t d) {
    assert(position(d) == kAbsent);
    position(d) = static_cast<Position>(size_);
    clauses_[size_++] = d;
  }

  // The clauses that choose() would pick for the word r if the list had the given size: the
  // next step's word is known ahead of it and the list's next size can be guessed, so the
  // next clause can be on its way while this step waits for its own data. Reads only entries
  // that are in the list now; a wrong guess costs a wasted prefetch and changes nothing.
  template <uint64_t kUniformLength, class Layout>
  DROVANE_HOT void prefetch_choice(uint64_t r, uint64_t k, uint64_t size,
                                   const Layout &layout) const {
    if (size == 0) return;
    const bool uniform_pick = r < kUniformPickThreshold || size <= k;
    if (kUniformLength != 0 || uniform_pick) {
      const uint64_t position = r % (uniform_pick ? size : size / k);
      if (position < size_) layout.prefetch_clause(clauses_[position]);
      return;
    }
    const uint64_t step = size / k;
    uint64_t position = r % step;
    // Usually all candidates are in the list now, and then one test covers them.
    if (position + (k - 1) * step < size_) {
      for (uint64_t i = 0; i < k; ++i, position += step) layout.prefetch_clause(clauses_[position]);
      return;
    }
    for (uint64_t i = 0; i < k && position < size_; ++i, position += step)
      layout.prefetch_clause(clauses_[position]);
  }

  // Brings the list's own length up to date with the length kept here; the entries themselves
  // were written in place.
  void settle(HeapVector<uint64_t> &list) const {
    while (list.size() > size_) list.pop_back();
    while (list.size() < size_) list.push_back_reserved(list.data()[list.size()]);
  }

 protected:
  DROVANE_HOT Position &position(uint64_t d) const { return position_[d * kStride]; }

  uint64_t *clauses_;
  uint64_t size_;
  Position *position_;
};

// The list over the solver's own positions.
using SolverUnsatList = UnsatList<uint64_t, 1>;
static_assert(SolverUnsatList::kAbsent == kNotUnsatisfied);

}  // namespace orvel_algorithms::satisfiability::drovane
