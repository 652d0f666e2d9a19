// The unsatisfied list of the look-ahead form of the flip loop, over the packed copy's clause
// words: the plain list, with its short clauses marked and counted.
#pragma once

#include <cassert>
#include <cstdint>

#include "orvel-algorithms/src/satisfiability/drovane/search_constants.h"
#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"
#include "orvel-algorithms/src/satisfiability/drovane/unsat_list.h"

namespace orvel_algorithms::satisfiability::drovane {

// A clause of the packed copy has two or three literals (every working clause has at least
// two); a short one has two. The sample picks the earliest of its shortest candidates, so a
// list that knows which of its entries are short picks without reading a single clause record:
// the earliest short candidate, else the first one. That is what this list does. A short clause
// carries a mark, in the list the top bit of its entry (keys stay below 2^33), outside it a
// place one below the plain list's absent mark, so that a clause keeps its mark on the way in
// and out at the cost of a word that the flip reads anyway. It also counts the short clauses in
// the list: while there are none, which is nearly always (a generated instance has a few short
// clauses among millions), the sample's pick is its first candidate outright.
//
// It holds keys of the packed copy (PackedView) in the same order as the plain list, so the
// search makes the same choices over it.
class MarkedUnsatList : public UnsatList<uint32_t, 1> {
  using Base = UnsatList<uint32_t, 1>;

 public:
  static constexpr uint32_t kAbsentShort = kAbsent - 1;
  static constexpr uint64_t kShortMark = uint64_t{1} << 63;

  MarkedUnsatList(SolverState &state, uint32_t *positions)
      : Base(state, positions), clause_count_(state.working_clauses.size()) {}

  // Marks every short clause of the copy, in the list or not, and counts those in the list.
  void mark_short(const PackedView &layout) {
    for (uint64_t c = 0; c < clause_count_; ++c) {
      const uint64_t key = PackedView::key(c);
      if (layout.clause_length(key) == PackedView::kLongestClause) continue;
      uint32_t &place = position(key);
      if (place == kAbsent) {
        place = kAbsentShort;
      } else {
        clauses_[place] |= kShortMark;
        ++short_count_;
      }
    }
  }

  // choose() of the plain list, from the marks: every clause as long as the longest but the
  // marked ones, which are one literal shorter.
  template <uint64_t kUniformLength, class Layout>
  DROVANE_HOT uint64_t choose(uint64_t r, uint64_t k, const Layout &) const {
    return pick<false>(r, k, size_) & ~kShortMark;
  }

  // The clause that choose() would pick for the word r if the list had the given size (the
  // next step's, guessed), among the entries in the list now; a place past them reads the
  // first entry instead. Fetches its record and returns it: a wrong guess costs a wasted
  // prefetch and changes nothing.
  template <class Layout>
  DROVANE_HOT uint64_t prefetch_guess(uint64_t r, uint64_t k, uint64_t size,
                                      const Layout &layout) const {
    // The list holds the step's own clause; the guessed size may still be 0.
    assert(size_ > 0);
    const uint64_t clause = pick<true>(r, k, size == 0 ? 1 : size) & ~kShortMark;
    layout.prefetch_clause(clause);
    return clause;
  }

  // The plain list's removal and append, carrying the clause's mark across.
  DROVANE_HOT void remove(uint64_t d) {
    const uint64_t p = position(d);
    const uint64_t entry = clauses_[p];
    assert(p < size_ && (entry & ~kShortMark) == d);
    const uint64_t last = clauses_[--size_];
    clauses_[p] = last;
    position(last & ~kShortMark) = static_cast<uint32_t>(p);
    const bool short_clause = (entry & kShortMark) != 0;
    short_count_ -= short_clause ? 1 : 0;
    position(d) = short_clause ? kAbsentShort : kAbsent;
  }
  DROVANE_HOT void append(uint64_t d) {
    const uint32_t place = position(d);
    assert(place == kAbsent || place == kAbsentShort);
    const bool short_clause = place == kAbsentShort;
    short_count_ += short_clause ? 1 : 0;
    position(d) = static_cast<uint32_t>(size_);
    clauses_[size_++] = d | (short_clause ? kShortMark : 0);
  }

  // Takes the marks off, in the list and (for debug builds, whose hand-back reads them) in the
  // places, and brings the list's own length up to date as the plain list does.
  void settle(HeapVector<uint64_t> &list) const {
    for (uint64_t i = 0; i < size_; ++i) clauses_[i] &= ~kShortMark;
#ifndef NDEBUG
    for (uint64_t c = 0; c < clause_count_; ++c) {
      uint32_t &place = position(PackedView::key(c));
      if (place == kAbsentShort) place = kAbsent;
    }
#endif
    Base::settle(list);
  }

 private:
  // The entry that the plain list's choose() picks when it holds `size` entries, read from
  // those in the list now; with kGuessedSize, a place past them reads the first entry.
  template <bool kGuessedSize>
  DROVANE_HOT uint64_t pick(uint64_t r, uint64_t k, uint64_t size) const {
    const auto entry = [this](uint64_t position) {
      return clauses_[!kGuessedSize || position < size_ ? position : 0];
    };
    const bool uniform_pick = r < kUniformPickThreshold || size <= k;
    if (uniform_pick) return entry(r % size);
    const uint64_t step = size / k;
    uint64_t position = r % step;
    uint64_t best = entry(position);
    if (short_count_ == 0 || (best & kShortMark) != 0) return best;
    for (uint64_t i = 1; i < k; ++i) {
      position += step;
      const uint64_t candidate = entry(position);
      if ((candidate & kShortMark) != 0) return candidate;
    }
    return best;
  }

  uint64_t clause_count_;
  uint64_t short_count_ = 0;
};

}  // namespace orvel_algorithms::satisfiability::drovane
