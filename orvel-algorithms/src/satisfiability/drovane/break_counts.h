// Break counts that every flip keeps up to date, so that a step reads one number per literal of
// its clause instead of walking each variable's supporting list.
#pragma once

#include <cstdint>

#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"
#include "orvel-algorithms/src/satisfiability/drovane/solver_state.h"

namespace orvel_algorithms::satisfiability::drovane {

// What a flip needs to know of one clause, in one place: how many of its literals are true,
// and the XOR of their variables. While exactly one literal is true, the XOR is the variable
// that the clause depends on, the one whose flip would break it.
struct ClauseTruth {
  uint32_t true_xor;
  uint32_t true_count;
};

// For every variable, the number of clauses that depend on it alone: exactly its break count,
// since such a clause has its one true literal in the variable's supporting list. Built from
// the assignment and the true counts the search starts from, and released when it ends; the
// search then counts in the per-clause records here and hands the counts back at the end.
class BreakCounts {
 public:
  // Packed instances only: every variable index fits 31 bits and every count 32 bits.
  BreakCounts(const SolverState &state, const PackedLayout &layout);

  ClauseTruth *truth() { return truth_storage_.data(); }
  // One count per variable, and a spare one past the last.
  uint32_t *breaks() { return break_storage_.data(); }

  // The true counts go back into the solver's own list, which is their home outside the loop.
  void hand_back(HeapVector<uint8_t> &true_count) const;

 private:
  HeapVector<ClauseTruth> truth_storage_;
  HeapVector<uint32_t> break_storage_;
};

}  // namespace orvel_algorithms::satisfiability::drovane
