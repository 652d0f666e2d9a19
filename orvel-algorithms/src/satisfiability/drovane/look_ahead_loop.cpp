// The flip loop's look-ahead form, for instances whose search data outgrows the last cache, and
// the choice of a call's form. In a file of its own, linked after the other forms, so that
// their machine code stays byte for byte where it was without this one (with all forms in one
// function, the form that 10^4 and 10^5 variables use measured 3 to 17% slower with the same
// instructions).
#include "orvel-algorithms/src/satisfiability/drovane/flip_search.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// From this many working clauses on (some 50 MB of search data, beyond the last cache) the
// loop also fetches, half-way through each flip, the break counts and list starts of the
// clause that it guesses the next step will pick, and picks a sample's clause from the marks
// of its unsatisfied list instead of the candidates' records (marked_unsat_list.h). Measured
// at 10^6 variables: 1.09 to 1.14 times the flips per second of whole calls of the next-clause
// form at 4267 permille, 1.00 to 1.04 at 6000, for 3.1 units of fuel less per flip at 4267 and
// 14.5 more at 6000. The fetch ahead alone, with every candidate of a sample fetched as the
// next-clause form does, bought as much speed for some 30 more units; one level further, the
// truth words of the lists of the guessed clause's front literal cost some 135 more.
constexpr uint64_t kLookAheadFromClauses = 1000000;

}  // namespace

uint64_t run_look_ahead_loop(SolverState &state, FastStream &rng,
                             const SearchParameters &parameters) {
  assert(parameters.max_flips >= 1 && !state.unsat_clauses.empty());
  assert(BreakCounts::fits(state));
  return search_packed_copy<MarkedUnsatList>(
      state, [&](CountingSearchOver<MarkedUnsatList> &counting, const PackedLayout &layout) {
        counting.unsat().mark_short(counting.layout());
        constexpr LookAhead kAhead = LookAhead::kNextNeighbourhood;
        return layout.uniform()
                   ? search<kAhead, PackedLayout::kLongestClause>(counting, rng, parameters)
                   : search<kAhead, 0>(counting, rng, parameters);
      });
}

template <class Count>
uint64_t run_search(SolverState &state, FastStream &rng, const SearchParameters &parameters,
                    uint64_t longest_clause) {
  if constexpr (sizeof(Count) == 1) {
    if (state.working_clauses.size() >= kLookAheadFromClauses &&
        PackedLayout::fits(state, longest_clause) && BreakCounts::fits(state))
      return run_look_ahead_loop(state, rng, parameters);
  }
  return run_flip_loop<Count>(state, rng, parameters, longest_clause);
}

template uint64_t run_search<uint8_t>(SolverState &, FastStream &, const SearchParameters &,
                                      uint64_t);
template uint64_t run_search<uint32_t>(SolverState &, FastStream &, const SearchParameters &,
                                       uint64_t);

}  // namespace orvel_algorithms::satisfiability::drovane
