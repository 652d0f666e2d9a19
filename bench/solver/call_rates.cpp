// Whole calls of entry_point, plug-ins side by side on the same generated instances: flips per
// second over the whole call, each plug-in's rate against the first one's, and, when their
// executables are given, the flip rates of public local-search solvers on the same instances
// and flip budgets, with the first plug-in's rate against theirs. Every instance is called
// `--rounds` times (default 3) by every plug-in in turn, the order reversed every other round,
// so that a loaded machine slows all of them alike; a round's ratios come from calls made in
// it, and the table gives the medians over the rounds. Beside the ratio of wall-clock rates
// stands that of rates per processor second of the calling thread ("proc"), which a machine
// with more runnable processes than processors does not skew.
//
//   solver_call_rates [--plugin PATH]... [--rounds K] [--yalsat PATH] [--probsat PATH]
//                     [permille [n...]]
//     (defaults: the metered and the unmetered plug-in of this build; 6000 permille;
//      n = 10000 100000 1000000; n = 10000000 takes some 10 GB and minutes a call)
//   solver_call_rates --only-metered permille n    (one call, e.g. the largest instance)
//
// --plugin times the given plug-in files instead (the first is the reference of the ratios),
// e.g. an earlier build against this one.
#include <dlfcn.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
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

// A loaded plug-in and pointers to the counters inside its own library image. The counters are
// live: a read through them gives the value at that moment, so they are read after the call. The
// library is never closed, which keeps every pointer here valid until the process ends.
struct Plugin {
  const char *name;
  DrovaneEntryPoint entry_point;
  int64_t *fuel_remaining;
  int64_t *total_memory_usage;
  int64_t *curr_memory_usage;
  int64_t *max_memory_usage;
};

// Ends the process when the symbol is absent, so load can cast the result and time_call can write
// through it without a check.
void *resolve(void *handle, const char *name) {
  void *symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    std::fprintf(stderr, "missing %s\n", name);
    std::exit(1);
  }
  return symbol;
}

// RTLD_LOCAL and lookups through the handle keep the two plug-ins apart, although both export the
// same names. RTLD_NOW binds the library's functions here, so symbol resolution does not fall into
// the timed call.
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
  // Clauses per hundred variables, cut to a whole number before the cast: 42670 clauses over 10000
  // variables give 426, not 426.7. The integer division needs n to be nonzero.
  const double density = static_cast<double>(clause_count * 100 / n);
  // For n = 10000 and 60000 clauses the density is 600, so this is (10^10 - 100 * 13000) / (400 *
  // 0.8) = 31245937.5, returned as 31245937.
  const double quotient =
      (10000000000.0 - std::sqrt(static_cast<double>(n)) * (density * 20.0 + 1000.0)) /
      ((density * 0.5 + 100.0) * 0.8);
  // The numerator turns negative for a large enough n, and converting a negative double to an
  // unsigned type is undefined, hence the clamp to 0.
  return quotient <= 0 ? 0 : static_cast<uint64_t>(quotient);
}

// Linux gives ru_maxrss in KiB. It is a high-water mark that never falls, so a later reading
// includes all earlier peaks.
long peak_resident_kib() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

struct Timing {
  double seconds;
  double processor_seconds;  // of the calling thread: what a loaded machine's scheduler takes away
  uint64_t reports;
};

double thread_processor_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

Timing time_call(const Plugin &plugin, const DrovaneChallenge *challenge) {
  *plugin.fuel_remaining = INT64_MAX / 2;
  g_reports = 0;
  DrovaneHyperparameterText no_text{DROVANE_NO_TEXT_CAPACITY, nullptr, 0};
  const double processor_start = thread_processor_seconds();
  const auto start = std::chrono::steady_clock::now();
  const DrovaneErrorValue result =
      plugin.entry_point(challenge, {nullptr, kSaveOps.data()}, &no_text);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double processor_seconds = thread_processor_seconds() - processor_start;
  if (result != 0) {
    std::fprintf(stderr, "%s: the call failed\n", plugin.name);
    std::exit(1);
  }
  return {seconds, processor_seconds, g_reports};
}

// The seed depends on the low byte of n alone (10000 is 0x2710, so 0x10), which makes every run
// with the same n and permille time the same instance.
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

  std::vector<Plugin> plugins;
  std::vector<drovane_bench::Peer> peers;
  uint64_t rounds = 3;
  int first = 1;
  for (; first + 1 < argc; first += 2) {
    if (std::strcmp(argv[first], "--plugin") == 0) {
      plugins.push_back(load(argv[first + 1], argv[first + 1]));
    } else if (std::strcmp(argv[first], "--rounds") == 0) {
      rounds = std::max<uint64_t>(std::strtoull(argv[first + 1], nullptr, 10), 1);
    } else if (!drovane_bench::take_peer_option(argv[first], argv[first + 1], peers)) {
      break;
    }
  }
  if (plugins.empty()) plugins = {metered, unmetered};
  for (size_t i = 0; i < plugins.size(); ++i)
    std::printf("%c = %s\n", static_cast<char>('A' + i), plugins[i].name);
  if (peers.empty())
    std::printf("no peer given (--yalsat PATH, --probsat PATH): the plug-ins only\n");
  const uint32_t permille =
      argc > first ? static_cast<uint32_t>(std::strtoul(argv[first], nullptr, 10)) : 6000;
  std::vector<uint64_t> sizes;
  for (int i = first + 1; i < argc; ++i) sizes.push_back(std::strtoull(argv[i], nullptr, 10));
  if (sizes.empty()) sizes = {10000, 100000, 1000000};

  const auto median = [](std::vector<double> values) {
    std::sort(values.begin(), values.end());
    const size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
  };
  const auto letter = [](size_t i) { return static_cast<char>('A' + i); };
  std::string summary;
  char cell[96];
  for (uint64_t n : sizes) {
    const Challenge challenge = make_instance(n, permille);
    const BoundaryChallenge boundary(challenge);
    const uint64_t budget = flip_budget(n, challenge.clauses.size());
    std::printf(
        "\nn=%lu, %u permille, %lu clauses, budget %lu flips (Mflips/s of the whole call)\n",
        static_cast<unsigned long>(n), permille,
        static_cast<unsigned long>(challenge.clauses.size()), static_cast<unsigned long>(budget));
    std::string file;
    if (!peers.empty()) file = drovane_bench::write_dimacs(challenge);
    // rates[i][round]: plug-ins first, then the peers.
    std::vector<std::vector<double>> rates(plugins.size() + peers.size());
    // The plug-ins' flips per processor second of the calling thread.
    std::vector<std::vector<double>> processor_rates(plugins.size());
    uint64_t reports = 0;
    for (uint64_t round = 0; round < rounds; ++round) {
      for (size_t k = 0; k < plugins.size(); ++k) {
        const size_t i = round % 2 == 0 ? k : plugins.size() - 1 - k;
        const Timing t = time_call(plugins[i], boundary.get());
        reports = t.reports;
        rates[i].push_back(budget / t.seconds);
        processor_rates[i].push_back(budget / t.processor_seconds);
      }
      for (size_t p = 0; p < peers.size(); ++p)
        rates[plugins.size() + p].push_back(drovane_bench::peer_rate(peers[p], file, budget));
      std::printf("  round %lu:", static_cast<unsigned long>(round + 1));
      for (size_t i = 0; i < plugins.size(); ++i)
        std::printf(" %c %.3f", letter(i), rates[i].back() / 1e6);
      for (size_t i = 1; i < plugins.size(); ++i)
        std::printf("  %c/A %.3f (processor time %.3f)", letter(i),
                    rates[i].back() / rates[0].back(),
                    processor_rates[i].back() / processor_rates[0].back());
      for (size_t p = 0; p < peers.size(); ++p)
        std::printf("  %s %.3f", peers[p].name, rates[plugins.size() + p].back() / 1e6);
      std::printf("\n");
      std::fflush(stdout);
    }
    if (!file.empty()) std::remove(file.c_str());
    std::snprintf(cell, sizeof cell, "%-9lu %-9lu %-7lu", static_cast<unsigned long>(n),
                  static_cast<unsigned long>(challenge.clauses.size()),
                  static_cast<unsigned long>(reports));
    summary += cell;
    for (size_t i = 0; i < plugins.size(); ++i) {
      std::snprintf(cell, sizeof cell, " %-9.3f", median(rates[i]) / 1e6);
      summary += cell;
    }
    // The ratios of rates measured in the same round, then their median.
    for (size_t i = 1; i < rates.size(); ++i) {
      std::vector<double> ratios;
      for (uint64_t round = 0; round < rounds; ++round)
        ratios.push_back(i < plugins.size()
                             ? rates[i][round] / rates[0][round]
                             : (rates[i][round] == 0 ? 0.0 : rates[0][round] / rates[i][round]));
      if (i >= plugins.size()) {
        std::snprintf(cell, sizeof cell, " %-9.3f", median(rates[i]) / 1e6);
        summary += cell;
      }
      std::snprintf(cell, sizeof cell, " %-9.3f", median(ratios));
      summary += cell;
      if (i < plugins.size()) {
        std::vector<double> processor_ratios;
        for (uint64_t round = 0; round < rounds; ++round)
          processor_ratios.push_back(processor_rates[i][round] / processor_rates[0][round]);
        std::snprintf(cell, sizeof cell, " %-9.3f", median(processor_ratios));
        summary += cell;
      }
    }
    summary += "\n";
  }
  std::printf("\nmedians over %lu rounds, %u permille (Mflips/s of the whole call)\n",
              static_cast<unsigned long>(rounds), permille);
  std::printf("%-9s %-9s %-7s", "n", "clauses", "reports");
  for (size_t i = 0; i < plugins.size(); ++i) std::printf(" %c%-8s", letter(i), " Mf/s");
  for (size_t i = 1; i < plugins.size(); ++i) {
    std::snprintf(cell, sizeof cell, "%c/A", letter(i));
    std::printf(" %-9s", cell);
    std::snprintf(cell, sizeof cell, "%c/A proc", letter(i));
    std::printf(" %-9s", cell);
  }
  for (const drovane_bench::Peer &peer : peers) {
    std::snprintf(cell, sizeof cell, "A/%s", peer.name);
    std::printf(" %-9.9s %-9s", peer.name, cell);
  }
  std::printf("\n%s", summary.c_str());
  return 0;
}
