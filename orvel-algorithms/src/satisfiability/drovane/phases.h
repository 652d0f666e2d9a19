// The phases of one solve_challenge call, in the order in which it runs them.
#pragma once

#include <cstdint>

#include "abi/plugin_abi.h"
#include "challenges/satisfiability/boundary_views.h"
#include "orvel-algorithms/src/satisfiability/drovane/solver_state.h"
#include "random/fast_stream.h"

namespace orvel_algorithms::satisfiability::drovane {

using ChallengeView = ::orvel_challenges::satisfiability::ChallengeView;
using ::drovane::random::FastStream;

// Counts raised in scattered order (the occurrence counts of preparation, the break counts of
// the packed copy) are fetched ahead of their increments only once they outgrow the last-level
// cache (32 MiB on the machine measured): below that the misses are few, and the fetches cost
// fuel and buy no time.
inline constexpr uint64_t kFetchCountsAheadFromBytes = uint64_t{32} << 20;

// Reporting (report.cpp). Both reports go through the host's callback; an error it returns is
// released and otherwise ignored.
void report_all_false(uint64_t variable_count, DrovaneSaveSolution save_solution);
// Hands the solver's own assignment buffer to the callback and releases it afterwards (also
// when the callback unwinds).
void report_assignment(HeapVector<uint8_t> &assignment, DrovaneSaveSolution save_solution);

// Clause preparation (preparation.cpp): the copy of the clauses, the simplification passes and
// the occurrence lists. Returns false when a clause lost every literal.
bool prepare_clauses(const ChallengeView &challenge, SolverState &state);

// Instance statistics, from the challenge as given (before preparation).
struct InstanceStatistics {
  uint64_t density_percent;  // floor(clause_count * 100 / variable_count)
  double size_ratio;         // variable_count / 100000
};

// Initial assignment (initial_assignment.cpp).
InstanceStatistics compute_statistics(uint64_t variable_count, uint64_t clause_count);
void draw_initial_assignment(SolverState &state, uint64_t variable_count,
                             const InstanceStatistics &statistics, FastStream &rng);
// The true counts and the list of unsatisfied clauses that the search starts from.
template <class Count>
void build_clause_bookkeeping(SolverState &state);

// Search parameters (search_parameters.cpp), fixed for the whole search; the numbers of their
// formulas are in search_constants.h.
struct SearchParameters {
  uint64_t max_flips;
  uint64_t sample_size;     // only set when max_flips > 0
  double walk_probability;  // only set when max_flips > 0
  uint64_t walk_threshold;  // the word below which a drawn word means a random-walk move
};
SearchParameters compute_search_parameters(uint64_t variable_count,
                                           const InstanceStatistics &statistics);

// The length of the longest working clause: it decides how the search counts and reads.
uint64_t longest_clause(const ClauseList &clauses);

// The flip loop. Each form is entered with max_flips >= 1 and at least one unsatisfied clause,
// and returns the number of flips made, max_flips when the budget was used up; how far ahead a
// form fetches its data changes no decision, only time and fuel.
//
// The search of a call (look_ahead_loop.cpp): the form that suits the instance's size.
template <class Count>
uint64_t run_search(SolverState &state, FastStream &rng, const SearchParameters &parameters,
                    uint64_t longest_clause);
// The forms that fetch at most the next step's clause ahead, over the packed copy where it
// holds the instance, else over the solver's own lists (flip_loop.cpp).
template <class Count>
uint64_t run_flip_loop(SolverState &state, FastStream &rng, const SearchParameters &parameters,
                       uint64_t longest_clause);
// The form that also fetches what the next step reads first (look_ahead_loop.cpp): byte-wide
// true counts, and an instance that the packed copy and the break counts hold.
uint64_t run_look_ahead_loop(SolverState &state, FastStream &rng,
                             const SearchParameters &parameters);

}  // namespace orvel_algorithms::satisfiability::drovane
