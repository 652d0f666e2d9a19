// Break counts that every flip keeps up to date, so that a step reads one number per literal of
// its clause instead of walking each variable's supporting list.
#pragma once

#include <cstdint>

#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"
#include "orvel-algorithms/src/satisfiability/drovane/solver_state.h"
#include "orvel-algorithms/src/satisfiability/drovane/unsat_list.h"

namespace orvel_algorithms::satisfiability::drovane {

// What a flip needs to know of one clause, in two 32-bit words side by side. The truth word
// holds how many of its literals are true (the low two bits: a packed clause has at most
// three) and, above them, the sum of their variables (modulo 2^30): while exactly one literal
// is true, that is the variable the clause depends on, the one whose flip would break it. A
// literal of variable v that turns true adds 4v + 1 to the word, one that turns false
// subtracts it. The second word is the clause's place in the unsatisfied list: a clause
// enters or leaves the list exactly when the flip has just read its truth word, so its place
// is then in the same cache line.
struct ClauseWords {
  static constexpr uint64_t kWords = 2;
  static constexpr uint64_t kTruth = 0;
  static constexpr uint64_t kPosition = 1;
  static constexpr uint32_t kCountBits = 2;
  static constexpr uint32_t kCountMask = (uint32_t{1} << kCountBits) - 1;

  static uint32_t true_count(uint32_t truth) { return truth & kCountMask; }
  static uint32_t true_sum(uint32_t truth) { return truth >> kCountBits; }
  // The truth word's change when variable v's literal turns true (added) or false (subtracted).
  static uint32_t literal_step(uint64_t v) { return (static_cast<uint32_t>(v) << kCountBits) + 1; }
};

// The unsatisfied list over the places kept in the clause words, holding clause keys (the
// index of a clause's first word) instead of clause indices.
static_assert(ClauseWords::kWords == PackedView::kKeyScale);
using WordUnsatList = UnsatList<uint32_t, 1>;

// For every variable, the number of clauses that depend on it alone: exactly its break count,
// since such a clause has its one true literal in the variable's supporting list. Built from
// the assignment, the true counts and the list places the search starts from, and released
// when it ends; the search then keeps them here.
class BreakCounts {
 public:
  // Whether every variable index fits the truth word beside the count.
  static bool fits(const SolverState &state) {
    return state.assignment.size() <= (uint64_t{1} << (32 - ClauseWords::kCountBits));
  }
  // Packed instances only: every clause has at most three literals, and there are fewer than
  // 2^32 working clauses.
  BreakCounts(const SolverState &state, const PackedView &layout);

  uint32_t *clause_words() { return word_storage_.data(); }
  // One count per variable, and a spare one past the last.
  uint32_t *breaks() { return break_storage_.data(); }

  // The true counts and the list places go back into the solver's own lists, which are their
  // home outside the loop. Nothing reads those after the search, so only debug builds spend
  // the pass over the clauses, to keep the state that they check whole.
  void hand_back(SolverState &state) const;

 private:
  HeapVector<uint32_t> word_storage_;
  HeapVector<uint32_t> break_storage_;
};

}  // namespace orvel_algorithms::satisfiability::drovane
