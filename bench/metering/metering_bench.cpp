// The cost of the metering: the same work run metered and unmetered side by side in one run,
// as time and as executed instructions (callgrind, when valgrind is installed); and what the
// optimised placement of the charges saves against the reference placement, which charges
// every block at its entry (libdrovane_reference.so), on search-bound calls.
//
//   flip-loop call      entry_point on a random 3-SAT instance near the threshold, whose time
//                       goes to the search's flip loop (libdrovane.so vs libdrovane_unmetered.so)
//   preparation call    entry_point on a large instance that two unit clauses make
//                       contradictory: the call copies and simplifies every clause, then ends
//   flip-shaped kernel  a loop of about twenty small blocks per step and no calls (kernels.cpp)
//   call-heavy kernel   per clause an external allocation, a metered helper and a release
//
//   spent-budget call   entry_point on an unsatisfiable instance of two variables that
//                       preparation does not refute: the search makes its whole flip budget
//
//   metering_bench                         all three tables
//   metering_bench --time                  the timings only
//   metering_bench --placements            the placements' table only
//   metering_bench --single CASE VARIANT [full]   one run of one case at its counting size
//                                          (what callgrind counts), or at its timing size;
//                                          VARIANT is metered or unmetered
#include <dlfcn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"
#include "abi/save_solution_ops.h"
#include "bench/metering/kernels.h"
#include "challenges/satisfiability/challenge.h"
#include "metering/fuel_runtime.h"

namespace {

using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Track;

enum Variant { kUnmetered = 0, kMetered = 1, kReference = 2 };
const char *const kVariantNames[] = {"unmetered", "metered", "reference"};

// --- the plug-ins ------------------------------------------------------------------------------

struct Plugin {
  DrovaneEntryPoint entry_point;
  int64_t *fuel_remaining;
};

Plugin load_plugin(const char *path) {
  void *handle = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    std::exit(1);
  }
  auto entry = reinterpret_cast<DrovaneEntryPoint>(dlsym(handle, "entry_point"));
  auto fuel = static_cast<int64_t *>(dlsym(handle, "__fuel_remaining"));
  if (entry == nullptr || fuel == nullptr) {
    std::fprintf(stderr, "%s is not a solver plug-in\n", path);
    std::exit(1);
  }
  return {entry, fuel};
}

const Plugin &plugin(Variant variant) {
  static const Plugin plugins[] = {load_plugin(DROVANE_UNMETERED_PLUGIN_PATH),
                                   load_plugin(DROVANE_PLUGIN_PATH),
                                   load_plugin(DROVANE_REFERENCE_PLUGIN_PATH)};
  return plugins[variant];
}

DrovaneErrorValue ignore_report(void *, const DrovaneSolution *) { return 0; }
const drovane_abi::SaveSolutionOps kSaveOps = drovane_abi::save_solution_ops(&ignore_report);

// A generated instance in the boundary memory form, with extra clauses appended.
class Instance {
 public:
  Instance(uint64_t n, uint32_t permille, uint8_t seed_byte,
           const std::vector<std::vector<int32_t>> &extra = {})
      : challenge_(generate(n, permille, seed_byte)), extra_(extra) {
    for (uint64_t i = 0; i < challenge_.clauses.size(); ++i) {
      auto clause = challenge_.clauses[i];
      headers_.push_back({clause.size(), const_cast<int32_t *>(clause.data()), clause.size()});
    }
    for (std::vector<int32_t> &clause : extra_)
      headers_.push_back({clause.size(), clause.data(), clause.size()});
    boundary_.capacity = headers_.size();
    boundary_.clauses = headers_.data();
    boundary_.clause_count = headers_.size();
    std::memcpy(boundary_.seed, challenge_.seed.data(), sizeof boundary_.seed);
    boundary_.variable_count = n;
  }

  void solve(Variant variant) const {
    const Plugin &p = plugin(variant);
    *p.fuel_remaining = INT64_MAX / 2;
    DrovaneHyperparameterText no_text{DROVANE_NO_TEXT_CAPACITY, nullptr, 0};
    if (p.entry_point(&boundary_, {nullptr, kSaveOps.data()}, &no_text) != 0) {
      std::fprintf(stderr, "the %s call failed\n", kVariantNames[variant]);
      std::exit(1);
    }
  }

 private:
  static Challenge generate(uint64_t n, uint32_t permille, uint8_t seed_byte) {
    orvel_challenges::satisfiability::Seed seed{};
    seed[0] = seed_byte;
    return Challenge::generate_instance(seed, Track{n, permille});
  }

  Challenge challenge_;
  std::vector<std::vector<int32_t>> extra_;
  std::vector<DrovaneClause> headers_;
  DrovaneChallenge boundary_{};
};

// --- the kernels' data -------------------------------------------------------------------------

struct FlipKernel {
  uint64_t steps;
  std::vector<uint8_t> counters = std::vector<uint8_t>(1 << 14, 1);
  uint64_t sink = 0;
  void run(Variant variant) {
    sink += variant == kMetered
                ? bench_metered::flip_shaped_loop(counters.data(), counters.size(), steps, 42)
                : bench_unmetered::flip_shaped_loop(counters.data(), counters.size(), steps, 42);
  }
};

struct CallHeavyKernel {
  static constexpr uint64_t kWidth = 6;
  uint64_t clause_count;
  std::vector<int32_t> literals;
  std::vector<uint8_t> fixed;
  uint64_t sink = 0;

  explicit CallHeavyKernel(uint64_t clauses) : clause_count(clauses), fixed(1 << 16, 0) {
    uint64_t x = 88172645463325252ULL;
    for (uint64_t i = 0; i < clause_count * kWidth; ++i) {
      x ^= x << 13, x ^= x >> 7, x ^= x << 17;
      const int32_t variable = static_cast<int32_t>(x % fixed.size()) + 1;
      literals.push_back(x & (1ULL << 40) ? variable : -variable);
    }
    for (uint64_t v = 0; v < fixed.size(); v += 13) fixed[v] = 1;
  }
  void run(Variant variant) {
    sink +=
        variant == kMetered
            ? bench_metered::call_heavy_path(literals.data(), clause_count, kWidth, fixed.data())
            : bench_unmetered::call_heavy_path(literals.data(), clause_count, kWidth, fixed.data());
  }
};

// --- the cases ---------------------------------------------------------------------------------

struct Case {
  const char *name;
  const char *target;  // the ratio it must stay within, or "-" for none
  int rounds;          // timed runs of each variant; the fastest counts
  // Builds the case at its timing size (counting = false) or its smaller counting size, and
  // returns the work to run for a variant.
  std::function<std::function<void(Variant)>(bool counting)> make;
};

std::function<void(Variant)> plugin_call(std::shared_ptr<Instance> instance) {
  return [instance](Variant variant) { instance->solve(variant); };
}

const std::vector<Case> &cases() {
  static const std::vector<Case> all = {
      {"flip-loop call", "1.05", 9,
       [](bool counting) {
         return plugin_call(counting ? std::make_shared<Instance>(2000, 4200, 1)
                                     : std::make_shared<Instance>(2000, 4200, 2));
       }},
      // Small enough to stay clear of the page faults and cache misses that make the time of a
      // call over a gigabyte of clauses vary by a quarter from one run to the next.
      {"preparation call", "1.15", 25,
       [](bool) {
         const std::vector<std::vector<int32_t>> contradiction = {{1}, {-1}};
         return plugin_call(std::make_shared<Instance>(100000, 4200, 2, contradiction));
       }},
      {"flip-shaped kernel", "1.05", 9,
       [](bool counting) {
         auto kernel = std::make_shared<FlipKernel>(FlipKernel{counting ? 2000000u : 20000000u});
         return [kernel](Variant variant) { kernel->run(variant); };
       }},
      // Shown for scale, with no target of its own: its helper does so little that the
      // settlement every metered function makes at its return, two atomic updates, is a large
      // share of it. The preparation call above is the call-heavy path the target is set for.
      {"call-heavy kernel", "-", 9,
       [](bool counting) {
         auto kernel = std::make_shared<CallHeavyKernel>(counting ? 1000000 : 10000000);
         return [kernel](Variant variant) { kernel->run(variant); };
       }},
  };
  return all;
}

// Search-bound calls for the placements' table: a search that ends in a solution, and one that
// spends its whole flip budget.
std::vector<std::pair<const char *, std::shared_ptr<Instance>>> placement_calls() {
  const std::vector<std::vector<int32_t>> all_four = {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}};
  return {{"flip-loop call", std::make_shared<Instance>(2000, 4200, 2)},
          {"spent-budget call", std::make_shared<Instance>(2, 0, 1, all_four)}};
}

}  // namespace

// What callgrind counts: one run of the work, entered and left once.
extern "C" __attribute__((noinline)) void measured_run(const std::function<void(Variant)> *work,
                                                       Variant variant) {
  (*work)(variant);
}

// The heap of the call-heavy kernel (the plug-ins take theirs from plain_heap.cpp): the C
// library's, with no checking.
extern "C" {
void *bench_obtain(uint64_t bytes) { return std::malloc(bytes); }
void bench_return(void *address) { std::free(address); }
}

namespace {

// The calling thread's processor time, which other processes on a shared machine disturb less
// than the wall clock.
double thread_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

double seconds_of(const std::function<void(Variant)> &work, Variant variant) {
  const double start = thread_seconds();
  measured_run(&work, variant);
  return thread_seconds() - start;
}

// Unmetered and metered alternate, so that both see the same load. Two ratios: of the fastest
// run of each, and the median of the ratios of the runs made back to back, which a change of
// the machine's load between rounds disturbs less.
void print_timings() {
  std::printf("%-20s %12s %12s %9s %9s %8s\n", "cpu time", "unmetered s", "metered s", "best",
              "median", "target");
  for (const Case &c : cases()) {
    std::function<void(Variant)> work = c.make(false);
    work(kUnmetered);  // warm caches and the plug-ins' first-call paths
    work(kMetered);
    double best[2] = {1e300, 1e300};
    std::vector<double> paired;
    for (int round = 0; round < c.rounds; ++round) {
      double seconds[2];
      for (Variant variant : {kUnmetered, kMetered}) {
        seconds[variant] = seconds_of(work, variant);
        best[variant] = std::min(best[variant], seconds[variant]);
      }
      paired.push_back(seconds[kMetered] / seconds[kUnmetered]);
    }
    std::sort(paired.begin(), paired.end());
    std::printf("%-20s %12.4f %12.4f %9.3f %9.3f %8s\n", c.name, best[kUnmetered], best[kMetered],
                best[kMetered] / best[kUnmetered], paired[paired.size() / 2], c.target);
    std::fflush(stdout);
  }
}

// The optimised placement against the reference one, alternating as above, with the unmetered
// plug-in for scale.
void print_placement_timings() {
  std::printf("\n%-20s %12s %12s %12s %9s %9s %11s\n", "placements", "unmetered s", "optimised s",
              "reference s", "best", "median", "ref/unmet.");
  constexpr int kRounds = 5;
  for (const auto &[name, instance] : placement_calls()) {
    for (Variant variant : {kUnmetered, kMetered, kReference}) instance->solve(variant);
    double best[3] = {1e300, 1e300, 1e300};
    std::vector<double> paired;
    for (int round = 0; round < kRounds; ++round) {
      double seconds[3];
      for (Variant variant : {kUnmetered, kMetered, kReference}) {
        const double start = thread_seconds();
        instance->solve(variant);
        seconds[variant] = thread_seconds() - start;
        best[variant] = std::min(best[variant], seconds[variant]);
      }
      paired.push_back(seconds[kReference] / seconds[kMetered]);
    }
    std::sort(paired.begin(), paired.end());
    std::printf("%-20s %12.4f %12.4f %12.4f %9.3f %9.3f %11.3f\n", name, best[kUnmetered],
                best[kMetered], best[kReference], best[kReference] / best[kMetered],
                paired[paired.size() / 2], best[kReference] / best[kUnmetered]);
    std::fflush(stdout);
  }
  std::printf("(best and median: reference placement over optimised placement)\n");
}

// Instructions executed inside measured_run, counted by callgrind in a child process.
uint64_t count_instructions(const char *self, const Case &c, Variant variant) {
  int output[2];
  if (pipe(output) != 0) return 0;
  pid_t child = fork();
  if (child == 0) {
    dup2(output[1], STDERR_FILENO);
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    execl(DROVANE_VALGRIND, DROVANE_VALGRIND, "--tool=callgrind", "--callgrind-out-file=/dev/null",
          "--toggle-collect=measured_run", self, "--single", c.name, kVariantNames[variant],
          static_cast<char *>(nullptr));
    _exit(127);
  }
  close(output[1]);
  std::string log;
  char buffer[4096];
  ssize_t n;
  while ((n = read(output[0], buffer, sizeof buffer)) > 0) log.append(buffer, n);
  close(output[0]);
  int status = 0;
  waitpid(child, &status, 0);
  size_t at = log.find("Collected :");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || at == std::string::npos) {
    std::fprintf(stderr, "callgrind failed for %s (%s):\n%s\n", c.name, kVariantNames[variant],
                 log.c_str());
    return 0;
  }
  return std::strtoull(log.c_str() + at + std::strlen("Collected :"), nullptr, 10);
}

void print_instruction_counts(const char *self) {
  std::printf("\n%-20s %16s %16s %9s %8s\n", "instructions", "unmetered", "metered", "ratio",
              "target");
  for (const Case &c : cases()) {
    uint64_t counts[2];
    for (Variant variant : {kUnmetered, kMetered})
      counts[variant] = count_instructions(self, c, variant);
    std::printf("%-20s %16" PRIu64 " %16" PRIu64 " %9.3f %8s\n", c.name, counts[kUnmetered],
                counts[kMetered],
                counts[kUnmetered] == 0 ? 0.0 : double(counts[kMetered]) / counts[kUnmetered],
                c.target);
    std::fflush(stdout);
  }
}

int run_single(const char *name, const char *variant_name, bool full) {
  for (const Case &c : cases()) {
    if (std::strcmp(c.name, name) != 0) continue;
    Variant variant = std::strcmp(variant_name, "metered") == 0 ? kMetered : kUnmetered;
    std::function<void(Variant)> work = c.make(!full);
    work(variant);  // the first call of a process takes paths the others skip
    measured_run(&work, variant);
    return 0;
  }
  std::fprintf(stderr, "no case named %s\n", name);
  return 2;
}

}  // namespace

int main(int argc, char **argv) {
  // The metered kernels settle into this program's own copy of the metering globals.
  __fuel_remaining = INT64_MAX;
  if ((argc == 4 || argc == 5) && std::strcmp(argv[1], "--single") == 0)
    return run_single(argv[2], argv[3], argc == 5 && std::strcmp(argv[4], "full") == 0);
  if (argc == 2 && std::strcmp(argv[1], "--placements") == 0) {
    print_placement_timings();
    return 0;
  }
  print_timings();
  print_placement_timings();
  if (argc == 2 && std::strcmp(argv[1], "--time") == 0) return 0;
  if (std::strlen(DROVANE_VALGRIND) == 0) {
    std::printf("\n(valgrind not found: no instruction counts)\n");
    return 0;
  }
  print_instruction_counts(argv[0]);
  return 0;
}
