// All working state of one solve_challenge call, with the order in which it is built and released.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>

#include "platform/heap_vector.h"

namespace orvel_algorithms::satisfiability::drovane {

using ::drovane::platform::HeapVector;

using Clause = HeapVector<int32_t>;
using ClauseList = HeapVector<Clause>;
using OccurrenceList = HeapVector<uint64_t>;
using OccurrenceLists = HeapVector<OccurrenceList>;

// Marks a clause that is not in the list of unsatisfied clauses.
inline constexpr uint64_t kNotUnsatisfied = UINT64_MAX;

// The variable a literal names: |l| - 1, formed in 64 bits so that the most negative literal
// names variable 2^31 - 1 and literal 0 names no variable (all bits set, above every n).
inline uint64_t variable_of(int32_t literal) {
  int64_t wide = literal;
  return static_cast<uint64_t>(wide < 0 ? -wide : wide) - 1;
}

// Where a literal's occurrence list stands when both lists of every variable are numbered in
// one sequence: 2v for +(v+1), 2v + 1 for -(v+1).
inline uint64_t literal_slot(int32_t literal) {
  return 2 * variable_of(literal) + (literal < 0 ? 1 : 0);
}

// The solver's state, in creation order (the random stream, a plain value, lives beside it).
// Members are destroyed in the reverse of declaration order and every list releases its elements
// (in order) before its own storage, so leaving the call on any path, a failure included, releases
// unsat_position, unsat_clauses, the true counts, assignment, neg_occurrences (each list, then the
// outer one), pos_occurrences, working_clauses (each clause, then the outer list), pending_clauses,
// fixed_false and fixed_true, in that order. Storage that was never created releases nothing.
struct SolverState {
  HeapVector<uint8_t> fixed_true;
  HeapVector<uint8_t> fixed_false;
  ClauseList pending_clauses;
  ClauseList working_clauses;
  OccurrenceLists pos_occurrences;
  OccurrenceLists neg_occurrences;
  HeapVector<uint8_t> assignment;
  // One count per working clause. Instances whose clauses all have at most 255 literals count
  // in bytes; a longer clause could wrap a byte, so those instances count in 32 bits instead.
  // Only one of the two ever receives storage.
  HeapVector<uint8_t> true_count;
  HeapVector<uint32_t> wide_true_count;
  HeapVector<uint64_t> unsat_clauses;
  HeapVector<uint64_t> unsat_position;

  template <class Count>
  HeapVector<Count> &true_counts();
};

template <>
inline HeapVector<uint8_t> &SolverState::true_counts<uint8_t>() {
  return true_count;
}
template <>
inline HeapVector<uint32_t> &SolverState::true_counts<uint32_t>() {
  return wide_true_count;
}

}  // namespace orvel_algorithms::satisfiability::drovane
