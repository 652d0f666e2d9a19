// Times the solver's phases one by one on generated instances: preparation, initial assignment,
// the flip loop and the release of the state, with the flip rate of the loop and the share of
// preparation and initial assignment in the whole. Built twice, over the metered and over the
// unmetered objects of the plug-in.
//
//   solver_phase_times_<flavour> [--flips N] [permille [n...]]
//     (defaults: 6000, 10000 100000 1000000; --flips caps the budget for a quicker measurement)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "metering/fuel_runtime.h"
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"

namespace solver = orvel_algorithms::satisfiability::drovane;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Track;

namespace {

// Each instance size passes through time_phases, which generates a challenge, puts it in the
// boundary form and runs the solver's phases over one shared state. The order is fixed by the
// data: preparation fills the clauses, the initial assignment and the bookkeeping build on them,
// and the flip loop starts from the clauses left unsatisfied. One clock is restarted for each
// phase, while another spans them all. main reads the arguments and sets the fuel counter before
// the first run.
double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void time_phases(uint64_t n, uint32_t permille, uint64_t flip_cap) {
  orvel_challenges::satisfiability::Seed seed{};
  // Only the low byte of n enters the seed: 10000 gives 0x10 and 100000 gives 0xA0. Repeated runs
  // with the same arguments therefore time the same instance.
  seed[0] = static_cast<uint8_t>(n);
  seed[1] = 0x42;
  const Challenge challenge = Challenge::generate_instance(seed, Track{n, permille});
  const BoundaryChallenge boundary(challenge);
  // The view refers to the form inside `boundary`, which points into the literals of `challenge`,
  // so all three must stay alive until the last phase is done.
  const solver::ChallengeView view(*boundary.get());

  auto start = std::chrono::steady_clock::now();
  double prepare = 0, initial = 0, loop = 0;
  uint64_t working = 0, flips = 0, max_flips = 0;
  {
    // The state lives in an inner block so that its destructor runs before `whole` is read. The
    // printed release time is what remains of `whole` after the three measured phases.
    solver::SolverState state;
    solver::FastStream rng = solver::FastStream::from_seed64(view.seed_u64());
    auto phase = std::chrono::steady_clock::now();
    if (!solver::prepare_clauses(view, state)) {
      std::printf("n=%lu: contradiction\n", static_cast<unsigned long>(n));
      return;
    }
    prepare = seconds_since(phase);
    working = state.working_clauses.size();

    phase = std::chrono::steady_clock::now();
    const solver::InstanceStatistics statistics =
        solver::compute_statistics(n, view.clause_count());
    solver::draw_initial_assignment(state, n, statistics, rng);
    solver::build_clause_bookkeeping<uint8_t>(state);
    solver::SearchParameters parameters = solver::compute_search_parameters(n, statistics);
    // A cap of 0 means no cap, and a cap can only lower the solver's own budget, never raise it.
    if (flip_cap != 0 && parameters.max_flips > flip_cap) parameters.max_flips = flip_cap;
    initial = seconds_since(phase);
    max_flips = parameters.max_flips;

    phase = std::chrono::steady_clock::now();
    if (max_flips > 0 && !state.unsat_clauses.empty())
      flips = solver::run_flip_loop<uint8_t>(state, rng, parameters,
                                             solver::longest_clause(state.working_clauses));
    loop = seconds_since(phase);
  }
  const double whole = seconds_since(start);
  std::printf(
      "%-10s n=%-8lu clauses=%-9lu working=%-9lu flips=%lu/%lu  prepare %.3fs  initial %.3fs  "
      "loop %.3fs  release %.3fs  loop rate %.3f Mflips/s  prepare+initial %.1f%% of %.3fs\n",
      DROVANE_BENCH_FLAVOUR, static_cast<unsigned long>(n),
      static_cast<unsigned long>(view.clause_count()), static_cast<unsigned long>(working),
      static_cast<unsigned long>(flips), static_cast<unsigned long>(max_flips), prepare, initial,
      loop, whole - prepare - initial - loop, flips / loop / 1e6,
      100.0 * (prepare + initial) / whole, whole);
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char **argv) {
  __fuel_remaining = INT64_MAX / 2;
  uint64_t flip_cap = 0;
  int first = 1;
  // The option counts only as the first argument with a value after it. `--flips 5000 4200 20000`
  // caps the flips at 5000 and leaves permille 4200 and n 20000 to be read from index 3.
  if (argc > 2 && std::strcmp(argv[1], "--flips") == 0) {
    flip_cap = std::strtoull(argv[2], nullptr, 10);
    first = 3;
  }
  const uint32_t permille =
      argc > first ? static_cast<uint32_t>(std::strtoul(argv[first], nullptr, 10)) : 6000;
  if (argc > first + 1) {
    for (int i = first + 1; i < argc; ++i)
      time_phases(std::strtoull(argv[i], nullptr, 10), permille, flip_cap);
  } else {
    for (uint64_t n : {10000ull, 100000ull, 1000000ull}) time_phases(n, permille, flip_cap);
  }
  return 0;
}
