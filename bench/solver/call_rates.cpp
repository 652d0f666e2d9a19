// Whole calls of entry_point, metered and unmetered plug-in side by side on the same generated
// instances: seconds per call, flips per second over the whole call, their ratio, the peak
// resident memory of the process against the plug-in's memory counters; and, when their
// executables are given, the flip rates of public local-search solvers on the same instances
// and flip budgets, with the metered plug-in's rate against theirs.
//
//   solver_call_rates [--yalsat PATH] [--probsat PATH] [permille [n...]]
//     (defaults: 6000, 10000 100000 1000000)
//   solver_call_rates --only-metered permille n    (one call, e.g. the largest instance)
#include <dlfcn.h>
#include <sys/resource.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "abi/save_solution_ops.h"
#include "bench/solver/peer_solvers.h"
#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"

using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Track;

namespace {

struct Plugin {
  const char *name;
  DrovaneEntryPoint entry_point;
  int64_t *fuel_remaining;
  int64_t *total_memory_usage;
  int64_t *curr_memory_usage;
  int64_t *max_memory_usage;
};

void *resolve(void *handle, const char *name) {
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "missing %s\n", name);
    std::exit(1);
  }
  return symbol;
}

Plugin load(const char *name, const char *path) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  return {name,
          reinterpret_cast<DrovaneEntryPoint>(resolve(handle, "entry_point")),
          static_cast<int64_t *>(resolve(handle, "__fuel_remaining")),
          static_cast<int64_t *>(resolve(handle, "__total_memory_usage")),
          static_cast<int64_t *>(resolve(handle, "__curr_memory_usage")),
          static_cast<int64_t *>(resolve(handle, "__max_memory_usage"))};
}

uint64_t g_reports = 0;
DrovaneErrorValue count_report(void *, const DrovaneSolution *) {
  ++g_reports;
  return 0;
}
const drovane_abi::SaveSolutionOps kSaveOps = drovane_abi::save_solution_ops(&count_report);

// The flip budget of an instance, for the flip rate of a call that uses it up.
uint64_t flip_budget(uint64_t n, uint64_t clause_count) {
  const double density = static_cast<double>(clause_count * 100 / n);
  const double quotient =
      (10000000000.0 - std::sqrt(static_cast<double>(n)) * (density * 20.0 + 1000.0)) /
      ((density * 0.5 + 100.0) * 0.8);
  return quotient <= 0 ? 0 : static_cast<uint64_t>(quotient);
}

long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Timing {
  double seconds;
  uint64_t reports;
};

Timing time_call(const Plugin &plugin, const DrovaneChallenge *challenge) {
  *plugin.fuel_remaining = INT64_MAX / 2;
  g_reports = 0;
  DrovaneHyperparameterText no_text{DROVANE_NO_TEXT_CAPACITY, nullptr, 0};
  const auto start = std::chrono::steady_clock::now();
  const DrovaneErrorValue result =
      plugin.entry_point(challenge, {nullptr, kSaveOps.data()}, &no_text);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (result != 0) {
    std::fprintf(stderr, "%s: the call failed\n", plugin.name);
    std::exit(1);
  }
  return {seconds, g_reports};
}

Challenge make_instance(uint64_t n, uint32_t permille) {
  orvel_challenges::satisfiability::Seed seed{};
  seed[0] = static_cast<uint8_t>(n);
  seed[1] = 0x42;
  return Challenge::generate_instance(seed, Track{n, permille});
}

}  // namespace

int main(int argc, char **argv) {
  const Plugin metered = load("metered", DROVANE_PLUGIN_PATH);
  const Plugin unmetered = load("unmetered", DROVANE_UNMETERED_PLUGIN_PATH);

  if (argc == 4 && std::strcmp(argv[1], "--only-metered") == 0) {
    const uint32_t permille = static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10));
    const uint64_t n = std::strtoull(argv[3], nullptr, 10);
    const auto start = std::chrono::steady_clock::now();
    const Challenge challenge = make_instance(n, permille);
    const BoundaryChallenge boundary(challenge);
    const double generated =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long host_kib = peak_resident_kib();
    const Timing t = time_call(metered, boundary.get());
    std::printf(
        "metered n=%lu clauses=%lu: generated in %.1fs, call %.1fs, %lu reports, budget %lu flips\n"
        "peak resident %.2f GiB (%.2f GiB before the call); plug-in counters: max %.2f GiB, "
        "total %.2f GiB, current %ld bytes\n",
        static_cast<unsigned long>(n), static_cast<unsigned long>(challenge.clauses.size()),
        generated, t.seconds, static_cast<unsigned long>(t.reports),
        static_cast<unsigned long>(flip_budget(n, challenge.clauses.size())),
        peak_resident_kib() / 1048576.0, host_kib / 1048576.0,
        *metered.max_memory_usage / 1073741824.0, *metered.total_memory_usage / 1073741824.0,
        static_cast<long>(*metered.curr_memory_usage));
    return 0;
  }

  std::vector<drovane_bench::Peer> peers;
  int first = 1;
  while (first + 1 < argc && drovane_bench::take_peer_option(argv[first], argv[first + 1], peers))
    first += 2;
  if (peers.empty())
    std::printf("no peer given (--yalsat PATH, --probsat PATH): the plug-ins only\n");
  const uint32_t permille =
      argc > first ? static_cast<uint32_t>(std::strtoul(argv[first], nullptr, 10)) : 6000;
  std::printf("%-9s %-9s %-7s %-12s %-12s %-13s %-13s %s\n", "n", "clauses", "reports", "budget",
              "metered s", "unmetered s", "metered Mf/s", "unmetered Mf/s  metered/unmetered time");
  const auto run = [&](uint64_t n) {
    const Challenge challenge = make_instance(n, permille);
    const BoundaryChallenge boundary(challenge);
    const uint64_t budget = flip_budget(n, challenge.clauses.size());
    // Alternating, so that both see the same machine load.
    const Timing u = time_call(unmetered, boundary.get());
    const Timing m = time_call(metered, boundary.get());
    std::printf("%-9lu %-9lu %-7lu %-12lu %-12.3f %-13.3f %-13.3f %-15.3f %.3f",
                static_cast<unsigned long>(n), static_cast<unsigned long>(challenge.clauses.size()),
                static_cast<unsigned long>(m.reports), static_cast<unsigned long>(budget),
                m.seconds, u.seconds, budget / m.seconds / 1e6, budget / u.seconds / 1e6,
                m.seconds / u.seconds);
    std::fflush(stdout);
    if (!peers.empty()) {
      const std::string file = drovane_bench::write_dimacs(challenge);
      for (const drovane_bench::Peer &peer : peers) {
        const double rate = drovane_bench::peer_rate(peer, file, budget);
        std::printf("  %s %.3f Mf/s (metered/%s %.2f)", peer.name, rate / 1e6, peer.name,
                    rate == 0 ? 0.0 : budget / m.seconds / rate);
        std::fflush(stdout);
      }
      std::remove(file.c_str());
    }
    std::printf("\n");
  };
  if (argc > first + 1) {
    for (int i = first + 1; i < argc; ++i) run(std::strtoull(argv[i], nullptr, 10));
  } else {
    for (uint64_t n : {10000ull, 100000ull, 1000000ull}) run(n);
  }
  return 0;
}
