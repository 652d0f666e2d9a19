// The flip loop: a focused random walk over the unsatisfied clauses, one drawn word per step;
// here in the forms that fetch at most the next step's clause ahead (flip_search.h has the
// steps).
#include "orvel-algorithms/src/satisfiability/drovane/flip_search.h"
#include "random/sampling.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

template <uint64_t kUniformLength, class Search>
uint64_t search(Search &search, FastStream &rng, const SearchParameters &parameters,
                bool prefetch) {
  // The parameter hides the function name, hence the qualified calls. Their first template
  // argument is a LookAhead, which cannot convert to uint64_t, so they reach the loop and not this
  // wrapper again.
  return prefetch ? drovane::search<LookAhead::kNextClause, kUniformLength>(search, rng, parameters)
                  : drovane::search<LookAhead::kNone, kUniformLength>(search, rng, parameters);
}

}  // namespace

// Returns the number of flips made, between 1 and max_flips; the assignment satisfies the working
// clauses exactly when state.unsat_clauses ends up empty.
template <class Count>
uint64_t run_flip_loop(SolverState &state, FastStream &rng, const SearchParameters &parameters,
                       uint64_t longest_clause) {
  // The loop flips before it tests either limit: a budget of 0 would be stepped past, and an empty
  // list offers no clause to choose.
  assert(parameters.max_flips >= 1 && !state.unsat_clauses.empty());
  assert(::drovane::random::probability_threshold(kUniformPickChance) == kUniformPickThreshold);
  const bool prefetch = state.working_clauses.size() >= kPrefetchFromClauses;
  if constexpr (sizeof(Count) == 1) {
    if (PackedLayout::fits(state, longest_clause) && BreakCounts::fits(state)) {
      return search_packed_copy(state, [&](CountingSearch &counting, const PackedLayout &layout) {
        // With 0, each step reads its clause's length instead.
        return layout.uniform()
                   ? search<PackedLayout::kLongestClause>(counting, rng, parameters, prefetch)
                   : search<0>(counting, rng, parameters, prefetch);
      });
    }
  }
  ListLayout layout(state);
  ScanningSearch<Count, ListLayout> scanning(state, layout);
  const uint64_t flips = search<0>(scanning, rng, parameters, prefetch);
  // The search tracks the list's length in its own object, so without this the state would keep a
  // stale list.
  scanning.unsat().settle(state.unsat_clauses);
  return flips;
}

template uint64_t run_flip_loop<uint8_t>(SolverState &, FastStream &, const SearchParameters &,
                                         uint64_t);
template uint64_t run_flip_loop<uint32_t>(SolverState &, FastStream &, const SearchParameters &,
                                          uint64_t);

}  // namespace orvel_algorithms::satisfiability::drovane
