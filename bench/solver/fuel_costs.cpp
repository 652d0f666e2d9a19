// What a solver call costs in fuel on generated instances: per flip of the flip loop and of the
// whole call, preparation per input clause, and a breakdown by phase; beside it the metered
// flip rate of the whole call and, when their executables are given, that of public
// local-search solvers on the same instance in the same run.
//
//   solver_fuel_costs [--flips N] [--yalsat PATH] [--probsat PATH] [--sizes n,n,...]
//                     [--ratios permille,permille,...]
//     (defaults: sizes 10000,100000,1000000, ratios 4267,6000)
//
// Fuel is exact and deterministic, so one run gives it. The phases are the solver's own
// functions from the metered objects linked in here; each settles its charges when it returns,
// so the budget's change across a call is exactly that phase's fuel. The whole call is
// entry_point of the same objects; what it costs beyond the phases is the final report and the
// release of the state. --flips caps the flip budget for a quick look at the phases only (no
// whole call, no peers).
//
// The flip rates are flips divided by wall time of the whole call (preparation included) for
// the plug-in, and of the whole process (parsing included) for a peer, which is given the same
// flip budget and an instance file written here. yalsat runs with uniform clause choice.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/save_solution_ops.h"
#include "bench/solver/peer_solvers.h"
#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "metering/fuel_runtime.h"
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"

extern "C" DrovaneErrorValue entry_point(const DrovaneChallenge *challenge,
                                         DrovaneSaveSolution save_solution,
                                         DrovaneHyperparameterText *hyperparameters);

namespace solver = orvel_algorithms::satisfiability::drovane;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Track;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

DrovaneErrorValue ignore_report(void *, const DrovaneSolution *) { return 0; }
const drovane_abi::SaveSolutionOps kSaveOps = drovane_abi::save_solution_ops(&ignore_report);
const DrovaneSaveSolution kSave{nullptr, kSaveOps.data()};

// The fuel a call of `f` charges: every phase function settles its charges when it returns.
template <class F>
int64_t fuel_of(F &&f) {
  const int64_t before = __fuel_remaining;
  f();
  return before - __fuel_remaining;
}

struct Phases {
  uint64_t input_clauses = 0, working_clauses = 0, flips = 0, max_flips = 0;
  int64_t first_report = 0, preparation = 0, initial = 0, loop = 0, final_report = 0;
  double loop_seconds = 0;
};

// The phases of one call in the order solve_challenge runs them (a generated instance has
// three literals per clause, so byte-wide counts).
Phases run_phases(const DrovaneChallenge *boundary, uint64_t flip_cap) {
  const solver::ChallengeView view(*boundary);
  const uint64_t n = view.variable_count();
  Phases p;
  p.input_clauses = view.clause_count();
  p.first_report = fuel_of([&] { solver::report_all_false(n, kSave); });
  solver::FastStream rng = solver::FastStream::from_seed64(view.seed_u64());
  solver::SolverState state;
  bool prepared = false;
  p.preparation = fuel_of([&] { prepared = solver::prepare_clauses(view, state); });
  if (!prepared) return p;
  p.working_clauses = state.working_clauses.size();
  solver::SearchParameters parameters{};
  uint64_t longest = 0;
  p.initial = fuel_of([&] {
    const solver::InstanceStatistics statistics =
        solver::compute_statistics(n, view.clause_count());
    solver::draw_initial_assignment(state, n, statistics, rng);
    longest = solver::longest_clause(state.working_clauses);
    solver::build_clause_bookkeeping<uint8_t>(state);
    parameters = solver::compute_search_parameters(n, statistics);
  });
  if (longest > UINT8_MAX) {
    std::fprintf(stderr, "a clause longer than 255 literals: not a generated instance\n");
    std::exit(1);
  }
  if (flip_cap != 0 && parameters.max_flips > flip_cap) parameters.max_flips = flip_cap;
  p.max_flips = parameters.max_flips;
  if (p.max_flips == 0 || state.unsat_clauses.empty()) return p;
  const Clock::time_point start = Clock::now();
  p.loop = fuel_of([&] { p.flips = solver::run_search<uint8_t>(state, rng, parameters, longest); });
  p.loop_seconds = seconds_since(start);
  if (p.flips < p.max_flips)
    p.final_report = fuel_of([&] { solver::report_assignment(state.assignment, kSave); });
  return p;
}

struct Call {
  int64_t fuel;
  double seconds;
};

Call run_call(const DrovaneChallenge *boundary) {
  DrovaneHyperparameterText no_text{DROVANE_NO_TEXT_CAPACITY, nullptr, 0};
  const int64_t before = __fuel_remaining;
  const Clock::time_point start = Clock::now();
  if (entry_point(boundary, kSave, &no_text) != 0) {
    std::fprintf(stderr, "the call failed\n");
    std::exit(1);
  }
  return {before - __fuel_remaining, seconds_since(start)};
}

std::vector<uint64_t> parse_list(const char *text) {
  std::vector<uint64_t> values;
  for (const char *p = text; *p != 0;) {
    char *end = nullptr;
    values.push_back(std::strtoull(p, &end, 10));
    p = *end == ',' ? end + 1 : end;
    if (end == p && *p != 0) break;
  }
  return values;
}

double per(int64_t fuel, uint64_t count) {
  return count == 0 ? 0 : static_cast<double>(fuel) / count;
}
double share(int64_t part, int64_t whole) { return whole == 0 ? 0 : 100.0 * part / whole; }

}  // namespace

int main(int argc, char **argv) {
  uint64_t flip_cap = 0;
  std::vector<drovane_bench::Peer> peers;
  std::vector<uint64_t> sizes{10000, 100000, 1000000};
  std::vector<uint64_t> ratios{4267, 6000};
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--flips") == 0)
      flip_cap = std::strtoull(argv[i + 1], nullptr, 10);
    else if (drovane_bench::take_peer_option(argv[i], argv[i + 1], peers))
      continue;
    else if (std::strcmp(argv[i], "--sizes") == 0)
      sizes = parse_list(argv[i + 1]);
    else if (std::strcmp(argv[i], "--ratios") == 0)
      ratios = parse_list(argv[i + 1]);
    else {
      std::fprintf(stderr, "unknown option %s\n", argv[i]);
      return 2;
    }
  }
  if (peers.empty() && flip_cap == 0)
    std::printf("no peer given (--yalsat PATH, --probsat PATH): flip rates of the plug-in only\n");
  __fuel_remaining = INT64_MAX / 2;

  std::printf("%-8s %-8s %-9s %-10s %-10s %-10s %-10s %-10s %-9s %s\n", "n", "permille", "clauses",
              "flips", "loop/flip", "call/flip", "prep/cls", "init/cls", "Mflips/s",
              "peers: Mflips/s (plug-in/peer)");
  for (uint64_t permille : ratios) {
    for (uint64_t n : sizes) {
      orvel_challenges::satisfiability::Seed seed{};
      seed[0] = static_cast<uint8_t>(n);
      seed[1] = 0x42;
      const Challenge challenge =
          Challenge::generate_instance(seed, Track{n, static_cast<uint32_t>(permille)});
      const BoundaryChallenge boundary(challenge);
      const Phases p = run_phases(boundary.get(), flip_cap);
      Call call{0, 0};
      if (flip_cap == 0) call = run_call(boundary.get());
      const double rate = flip_cap == 0 ? p.flips / call.seconds : p.flips / p.loop_seconds;
      std::printf("%-8lu %-8lu %-9lu %-10lu %-10.1f %-10.1f %-10.1f %-10.1f %-9.3f",
                  static_cast<unsigned long>(n), static_cast<unsigned long>(permille),
                  static_cast<unsigned long>(p.input_clauses), static_cast<unsigned long>(p.flips),
                  per(p.loop, p.flips), per(call.fuel, p.flips),
                  per(p.preparation, p.input_clauses), per(p.initial, p.input_clauses), rate / 1e6);
      std::fflush(stdout);
      if (flip_cap == 0 && !peers.empty()) {
        const std::string file = drovane_bench::write_dimacs(challenge);
        for (const drovane_bench::Peer &peer : peers) {
          const double peer_flips = drovane_bench::peer_rate(peer, file, p.flips);
          std::printf(" %s %.3f (%.2f)", peer.name, peer_flips / 1e6,
                      peer_flips == 0 ? 0.0 : rate / peer_flips);
          std::fflush(stdout);
        }
        std::remove(file.c_str());
      }
      std::printf("\n");
      // The breakdown: what each phase charged, and its share of the whole call.
      const int64_t whole =
          flip_cap == 0 ? call.fuel
                        : p.first_report + p.preparation + p.initial + p.loop + p.final_report;
      const int64_t rest = whole - p.first_report - p.preparation - p.initial - p.loop;
      std::printf(
          "    first report %ld (%.2f%%), preparation %ld (%.2f%%), initial assignment %ld "
          "(%.2f%%), flip loop %ld (%.2f%%), %s %ld (%.2f%%); working clauses %lu, loop "
          "%.3f Mflips/s\n",
          static_cast<long>(p.first_report), share(p.first_report, whole),
          static_cast<long>(p.preparation), share(p.preparation, whole),
          static_cast<long>(p.initial), share(p.initial, whole), static_cast<long>(p.loop),
          share(p.loop, whole), flip_cap == 0 ? "final report and release" : "final report",
          static_cast<long>(rest), share(rest, whole),
          static_cast<unsigned long>(p.working_clauses),
          p.loop_seconds == 0 ? 0.0 : p.flips / p.loop_seconds / 1e6);
      std::fflush(stdout);
    }
  }
  return 0;
}
