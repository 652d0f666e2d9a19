// solve_challenge: the phases of one call in order, from the all-false report to the release of
// the solver's state; and the module's help text.
#include "orvel-algorithms/src/satisfiability/drovane/mod.h"

#include <cstdio>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"

namespace orvel_algorithms::satisfiability::drovane {

uint64_t longest_clause(const ClauseList &clauses) {
  uint64_t longest = 0;
  for (const Clause &clause : clauses) longest = clause.size() > longest ? clause.size() : longest;
  return longest;
}

DrovaneErrorValue solve_challenge(const DrovaneChallenge *challenge,
                                  DrovaneSaveSolution save_solution, const Hyperparameters *) {
  const ChallengeView view(*challenge);
  const uint64_t variable_count = view.variable_count();

  // The all-false report comes before any other work, so every challenge receives it.
  report_all_false(variable_count, save_solution);

  // Only the first 8 bytes of the seed matter; seeding draws nothing.
  FastStream rng = FastStream::from_seed64(view.seed_u64());

  // Declared after the report: on every path out, failures included, the destructor releases
  // the state in its fixed order.
  SolverState state;
  if (!prepare_clauses(view, state)) return 0;  // a clause lost every literal

  const InstanceStatistics statistics = compute_statistics(variable_count, view.clause_count());
  draw_initial_assignment(state, variable_count, statistics, rng);
  // Byte-wide true counts hold clauses of up to 255 literals; longer ones need wider counts.
  const uint64_t longest = longest_clause(state.working_clauses);
  const bool wide_counts = longest > UINT8_MAX;
  if (wide_counts)
    build_clause_bookkeeping<uint32_t>(state);
  else
    build_clause_bookkeeping<uint8_t>(state);

  const SearchParameters parameters = compute_search_parameters(variable_count, statistics);
  if (parameters.max_flips == 0) return 0;  // no search and no report

  // A satisfying initial assignment is reported with no flip made.
  uint64_t flips = 0;
  if (!state.unsat_clauses.empty()) {
    flips = wide_counts ? run_search<uint32_t>(state, rng, parameters, longest)
                        : run_search<uint8_t>(state, rng, parameters, longest);
  }
  // Only a search that stopped short of its budget succeeded, even if the last flip of the
  // budget satisfied the last clause.
  if (flips < parameters.max_flips) report_assignment(state.assignment, save_solution);
  return 0;
}

void help() {
  std::fputs("No help information available.\n", stdout);
  std::fflush(stdout);
}

}  // namespace orvel_algorithms::satisfiability::drovane
