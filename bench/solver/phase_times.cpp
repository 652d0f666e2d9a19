// Times the solver's phases one by one on generated instances: preparation, initial assignment,
// the packed copy and counts that the flip loop builds first, the search itself and the release
// of the state, with the flip rate of the search, the share of the work before the search
// (preparation, initial assignment, packed copy) and that of the release in the whole call. The
// packed copy is built once more on its own, right after the loop (from the state the search
// left, of the same size), to time it; the loop's time less that is the search's. Times are the
// processor time of the calling thread (its page faults included), so that a machine shared
// with other work, whose scheduler keeps the call waiting, does not count that wait. Built twice,
// over the metered and over the unmetered objects of the plug-in. Large blocks have huge pages
// unless ORVEL_HOST_HEAP_HUGE_PAGES=0, and small ones come from slabs unless
// ORVEL_HOST_HEAP_SMALL_BLOCKS=0.
//
//   solver_phase_times_<flavour> [--flips N] [permille [n...]]
//     (defaults: 6000, 10000 100000 1000000; --flips caps the budget for a quicker measurement)
#include <sys/resource.h>

#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "host/heap/huge_page_blocks.h"
#include "host/heap/small_block_arenas.h"
#include "metering/fuel_runtime.h"
#include "metering/memory_accounting.h"
#include "orvel-algorithms/src/satisfiability/drovane/break_counts.h"
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"

namespace solver = orvel_algorithms::satisfiability::drovane;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Track;

namespace {

using Instant = double;

Instant now() {
  timespec time{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &time);
  return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_nsec) * 1e-9;
}

double seconds_since(Instant start) { return now() - start; }

double peak_rss_bytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) * 1024.0;
}

void time_phases(uint64_t n, uint32_t permille, uint64_t flip_cap) {
  orvel_challenges::satisfiability::Seed seed{};
  seed[0] = static_cast<uint8_t>(n);
  seed[1] = 0x42;
  const Challenge challenge = Challenge::generate_instance(seed, Track{n, permille});
  const BoundaryChallenge boundary(challenge);
  const solver::ChallengeView view(*boundary.get());
  // What the host holds of the challenge: the clause headers and the literals.
  uint64_t challenge_bytes = view.clause_count() * sizeof(DrovaneClause);
  for (uint64_t i = 0; i < view.clause_count(); ++i)
    challenge_bytes += view.clause(i).size() * sizeof(int32_t);
  __curr_memory_usage = __max_memory_usage = 0;

  auto start = now();
  double prepare = 0, initial = 0, packed = 0, loop = 0;
  uint64_t working = 0, flips = 0, max_flips = 0;
  {
    solver::SolverState state;
    solver::FastStream rng = solver::FastStream::from_seed64(view.seed_u64());
    auto phase = now();
    if (!solver::prepare_clauses(view, state)) {
      std::printf("n=%lu: contradiction\n", static_cast<unsigned long>(n));
      return;
    }
    prepare = seconds_since(phase);
    working = state.working_clauses.size();

    phase = now();
    const solver::InstanceStatistics statistics =
        solver::compute_statistics(n, view.clause_count());
    solver::draw_initial_assignment(state, n, statistics, rng);
    solver::build_clause_bookkeeping<uint8_t>(state);
    solver::SearchParameters parameters = solver::compute_search_parameters(n, statistics);
    if (flip_cap != 0 && parameters.max_flips > flip_cap) parameters.max_flips = flip_cap;
    initial = seconds_since(phase);
    max_flips = parameters.max_flips;

    const uint64_t longest = solver::longest_clause(state.working_clauses);
    phase = now();
    if (max_flips > 0 && !state.unsat_clauses.empty())
      flips = solver::run_search<uint8_t>(state, rng, parameters, longest);
    loop = seconds_since(phase);
    if (solver::PackedLayout::fits(state, longest) && solver::BreakCounts::fits(state)) {
      phase = now();
      {
        solver::PackedLayout layout(state);
        solver::BreakCounts counts(state, layout.view());
      }
      packed = seconds_since(phase);
    }
  }
  // The call as the solver makes it: without the packed copy built on its own after the loop.
  const double whole = seconds_since(start) - packed;
  const double release = whole - prepare - initial - loop;
  const double search = loop - packed;
  std::printf(
      "%-10s n=%-8lu clauses=%-9lu working=%-9lu flips=%lu/%lu huge pages %s, small blocks %s  "
      "prepare %.3fs  "
      "initial %.3fs  packed %.3fs  search %.3fs  release %.3fs  search rate %.3f Mflips/s, whole "
      "call %.3f  "
      "before the search %.1f%%  release %.2f%% of %.3fs  peak counted memory %.2f GB, peak RSS "
      "%.2f GB (the process so far), challenge %.2f GB\n",
      DROVANE_BENCH_FLAVOUR, static_cast<unsigned long>(n),
      static_cast<unsigned long>(view.clause_count()), static_cast<unsigned long>(working),
      static_cast<unsigned long>(flips), static_cast<unsigned long>(max_flips),
      orvel::host_heap::huge_pages_enabled() ? "on" : "off",
      orvel::host_heap::small_blocks_enabled() ? "on" : "off", prepare, initial, packed, search,
      release, flips / search / 1e6, flips / whole / 1e6,
      100.0 * (prepare + initial + packed) / whole, 100.0 * release / whole, whole,
      __max_memory_usage / 1e9, peak_rss_bytes() / 1e9, challenge_bytes / 1e9);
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
