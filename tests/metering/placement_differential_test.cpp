// The plug-in metered with the optimised placement (libdrovane.so) against the same sources
// metered with the reference placement, which charges every block at its entry
// (libdrovane_reference.so): call by call, both must report the same and leave the same fuel,
// signature and memory counters, and a budget that runs out must end both at the same
// settlement with the same line. Nothing here knows what the solver computes: every figure of
// one plug-in is compared with the other's.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <latch>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "host/heap/orvel_host_heap.h"
#include "tests/hardening/hardening_support.h"
#include "tests/support/faulty_host.h"

namespace {

using namespace drovane::hardening;
namespace heap = orvel::host_heap;
namespace sat = orvel_challenges::satisfiability;

const orvel::Plugin &optimised() { return plugin(); }
const orvel::Plugin &reference() {
  static const orvel::Plugin loaded = orvel::Plugin::load(DROVANE_REFERENCE_PLUGIN_PATH);
  return loaded;
}

// Counts what the suite compared, for its closing line.
uint64_t g_calls_compared = 0;
uint64_t g_settlements_compared = 0;

// One call to make on both plug-ins.
struct Call {
  std::string what;
  const sat::BoundaryChallenge *challenge;
  std::optional<std::string> text;
  orvel_test::Faults options;
};

// What a call showed its host.
struct Seen {
  orvel_test::FaultyCallResult result;
  GlobalsDelta delta;
};

// Every global starts where a host may leave it: an ample budget, and a maximum usage equal to
// the current one, so that the maximum's change is the call's own peak.
void prepare(const orvel::Plugin &p) {
  *p.fuel_remaining = INT64_MAX / 2;
  *p.max_memory_usage = *p.curr_memory_usage;
}

Seen make(const orvel::Plugin &p, const Call &call) {
  prepare(p);
  heap::set_failure_mode(heap::FailureMode::throw_exception);
  const orvel::MeteringGlobals before = p.globals();
  Seen seen;
  seen.result = orvel_test::call_with_faults(p, call.challenge->get(), call.text, call.options);
  seen.delta = delta_between(before, p.globals());
  return seen;
}

void expect_same(const Seen &a, const Seen &b, const std::string &what) {
  EXPECT_EQ(a.delta, b.delta) << what << ": optimised " << describe(a.delta) << ", reference "
                              << describe(b.delta);
  EXPECT_EQ(a.result.success, b.result.success) << what;
  EXPECT_EQ(a.result.error_message, b.result.error_message) << what;
  EXPECT_EQ(a.result.reports, b.result.reports) << what;
  EXPECT_EQ(a.result.host_errors_released, b.result.host_errors_released) << what;
}

// Makes the call on both plug-ins and compares; returns the optimised one's.
Seen compare(const Call &call) {
  QuietStderr quiet;
  Seen a = make(optimised(), call);
  Seen b = make(reference(), call);
  expect_same(a, b, call.what);
  EXPECT_GT(a.delta.fuel_used, 0) << call.what << ": the plug-in under test is not metered";
  ++g_calls_compared;
  return a;
}

std::unique_ptr<sat::BoundaryChallenge> generated(uint64_t seed_index, uint64_t variables,
                                                  uint32_t permille) {
  sat::Seed seed{};
  for (int b = 0; b < 8; ++b) seed[b] = static_cast<uint8_t>(seed_index >> (8 * b));
  return std::make_unique<sat::BoundaryChallenge>(
      sat::Challenge::generate_instance(seed, {variables, permille}));
}

// Generated instances: under-constrained ones of every size, which any local search solves at
// once, and small ones at and beyond the threshold, whatever the search makes of them. (A call
// that spends its whole flip budget takes seconds; one of those is compared on its own below.)
const std::vector<std::unique_ptr<sat::BoundaryChallenge>> &generated_challenges() {
  static const auto list = [] {
    std::vector<std::unique_ptr<sat::BoundaryChallenge>> made;
    for (uint64_t seed = 1; seed <= 3; ++seed) {
      for (uint64_t n : {3, 10, 30, 100, 300, 1000}) made.push_back(generated(seed, n, 2000));
    }
    for (uint64_t n : {3, 5, 10})
      for (uint32_t permille : {4200, 5000}) made.push_back(generated(1, n, permille));
    return made;
  }();
  return list;
}

// Every challenge of the hardening catalogue, small and planted.
std::vector<const NamedChallenge *> catalogue() {
  std::vector<const NamedChallenge *> list;
  for (const NamedChallenge &named : small_challenges()) list.push_back(&named);
  for (const NamedChallenge &named : planted_challenges()) list.push_back(&named);
  return list;
}

TEST(PlacementDifferential, EveryCallOfTheMixMetersTheSame) {
  for (const PlannedCall &planned : mixed_calls())
    compare({planned.describe(),
             planned.named->challenge.get(),
             planned.text,
             {.extra_capacity = planned.extra_capacity}});
  const auto &made = generated_challenges();
  for (size_t i = 0; i < made.size(); ++i)
    compare({"generated instance " + std::to_string(i), made[i].get(), std::nullopt, {}});
}

// The whole flip budget of a search that finds nothing: the flip loop's every path.
TEST(PlacementDifferential, ASearchThatSpendsItsWholeBudgetMetersTheSame) {
  if (kSanitizedBuild) GTEST_SKIP() << "minutes under the sanitizers; the optimised build runs it";
  const NamedChallenge &spent = budget_used_up_challenge();
  compare({spent.name, spent.challenge.get(), std::nullopt, {}});
}

// Texts the reader refuses in each of its ways: the solver is never called, and the failure's
// path through the reader and the error value is metered alike.
TEST(PlacementDifferential, BadHyperparameterTextsMeterTheSame) {
  std::string deep(200, '[');
  std::vector<std::string> texts = {"",
                                    "{",
                                    "}",
                                    "[1, 2]",
                                    "null",
                                    "{\"a\"}",
                                    "{\"a\": }",
                                    "{\"a\": 1,}",
                                    "{} {}",
                                    "{\"a\": tru}",
                                    "{\"a\": 1e400}",
                                    "{\"a\": \"\\u12\"}",
                                    "{\"a\": \"\\ud800\"}",
                                    "{\"a\": \"\x01\"}",
                                    "{\"a\": \"\xff\"}",
                                    "{\"a\": -}",
                                    "{\"a\": 01}",
                                    "{\"a\": [1 2]}",
                                    deep};
  const NamedChallenge &search = small_challenge(SolverEnd::search);
  for (const std::string &text : texts)
    for (uint64_t spare : {0, 7})
      compare({"text '" + text.substr(0, 20) + "'",
               search.challenge.get(),
               text,
               {.extra_capacity = spare}});
}

// The callback answers with errors or throws, at each report.
TEST(PlacementDifferential, CallbackErrorsMeterTheSame) {
  for (const NamedChallenge *named : catalogue()) {
    const std::vector<orvel_test::Faults> answers = {
        {.fail_reports = {1}},    {.fail_reports = {2}},
        {.fail_reports = {1, 2}}, {.throw_at_report = 1},
        {.throw_at_report = 2},   {.fail_reports = {1}, .throw_at_report = 2}};
    for (size_t i = 0; i < answers.size(); ++i)
      compare({std::string(named->name) + ", callback answer " + std::to_string(i),
               named->challenge.get(), kRichText, answers[i]});
  }
}

// Each heap request of a call fails in turn, with the handler raising through the plug-in.
TEST(PlacementDifferential, AFailedAllocationAtEveryRequestMetersTheSame) {
  const NamedChallenge &search = small_challenge(SolverEnd::search);
  const NamedChallenge &planted = planted_challenges()[1];
  for (const NamedChallenge *named : {&search, &planted}) {
    for (const std::optional<std::string> &text :
         {std::optional<std::string>{}, std::optional<std::string>{kRichText}}) {
      Call clean{named->name, named->challenge.get(), text, {}};
      heap::fail_request(0);
      compare(clean);
      // The requests of one clean call; the sweep fails each of them once.
      heap::fail_request(0);
      make(optimised(), clean);
      const uint64_t requests = heap::requests_seen();
      ASSERT_GT(requests, 0u) << named->name;
      for (uint64_t k = 1; k <= requests; ++k) {
        Call failing = clean;
        failing.what = std::string(named->name) + (text ? " with text" : "") + ", request " +
                       std::to_string(k) + " of " + std::to_string(requests) + " fails";
        failing.options.fail_request = k;
        compare(failing);
      }
    }
  }
  heap::fail_request(0);
}

// Host threads calling both plug-ins at once: every call reports as alone, and all the calls
// of one round add up to the same totals on both plug-ins (fuel adds, signatures fold by XOR,
// so the order of settlements across threads does not matter).
TEST(PlacementDifferential, ConcurrentCallsAddUpTheSame) {
  QuietStderr quiet;
  const std::vector<PlannedCall> &calls = mixed_calls();
  for (unsigned threads : {2u, 4u, 8u}) {
    GlobalsDelta totals[2];
    std::vector<std::vector<orvel_test::FaultyCallResult>> results[2];
    const orvel::Plugin *plugins[2] = {&optimised(), &reference()};
    for (int side = 0; side < 2; ++side) {
      const orvel::Plugin &p = *plugins[side];
      prepare(p);
      *p.max_memory_usage = INT64_MAX / 2;  // a peak of several threads depends on timing
      results[side].assign(threads, {});
      const orvel::MeteringGlobals before = p.globals();
      std::latch start(threads);
      std::vector<std::thread> running;
      for (unsigned t = 0; t < threads; ++t)
        running.emplace_back([&, t] {
          start.arrive_and_wait();
          for (size_t i = t; i < calls.size(); i += 2)
            results[side][t].push_back(
                orvel_test::call_with_faults(p, calls[i].named->challenge->get(), calls[i].text,
                                             {.extra_capacity = calls[i].extra_capacity}));
        });
      for (std::thread &thread : running) thread.join();
      totals[side] = delta_between(before, p.globals());
    }
    EXPECT_EQ(totals[0], totals[1]) << threads << " threads: optimised " << describe(totals[0])
                                    << ", reference " << describe(totals[1]);
    EXPECT_GT(totals[0].fuel_used, 0);
    for (unsigned t = 0; t < threads; ++t) {
      ASSERT_EQ(results[0][t].size(), results[1][t].size());
      for (size_t i = 0; i < results[0][t].size(); ++i) {
        EXPECT_EQ(results[0][t][i].reports, results[1][t][i].reports) << "thread " << t;
        EXPECT_EQ(results[0][t][i].success, results[1][t][i].success) << "thread " << t;
      }
      g_calls_compared += results[0][t].size();
    }
  }
}

// How one budget ended a call in a child process: the exit status, the standard output (the
// exhaustion line, if any), and the fuel consumed up to the settlement that ended it.
struct Ending {
  int status = -1;
  std::string output;
  int64_t consumed = 0;
  bool operator==(const Ending &) const = default;
};

const orvel::Plugin *g_child_plugin = nullptr;
int g_child_fd = -1;

void send_remaining_fuel() { send_words(g_child_fd, g_child_plugin->fuel_remaining, 1); }

constexpr uint64_t kStartSignature = 0x0123456789abcdefULL;

Ending end_with_budget(const orvel::Plugin &p, const Call &call, int64_t budget) {
  ChildOutcome child = run_in_child([&](int message_fd) {
    g_child_plugin = &p;
    g_child_fd = message_fd;
    std::atexit(&send_remaining_fuel);
    QuietStderr quiet;
    heap::set_failure_mode(heap::FailureMode::throw_exception);
    *p.runtime_signature = kStartSignature;
    *p.fuel_remaining = budget;
    orvel_test::call_with_faults(p, call.challenge->get(), call.text, call.options);
    send_remaining_fuel();
    std::fflush(stdout);
    _exit(0);
  });
  Ending ending;
  ending.status = child.exited ? child.status : 1000 + child.status;
  ending.output = child.standard_output;
  if (child.words.size() == 1) ending.consumed = budget - child.words[0];
  return ending;
}

// Every settlement of the call, in order, on the plug-in: a budget of 0 ends the call at its
// first settlement that charges anything; a budget equal to what was consumed by then lets that
// settlement through and ends the call at the next one; the walk ends when the call completes.
std::vector<Ending> settlements(const orvel::Plugin &p, const Call &call, size_t limit) {
  std::vector<Ending> walk;
  int64_t budget = 0;
  while (walk.size() < limit) {
    Ending ending = end_with_budget(p, call, budget);
    walk.push_back(ending);
    if (ending.status != 87 || ending.consumed <= budget) break;
    budget = ending.consumed;
  }
  return walk;
}

// A budget that runs out ends both plug-ins at the same settlement, with the same line: every
// settlement of each call below, walked one by one.
TEST(PlacementDifferential, ABudgetRunsOutAtTheSameSettlementWithTheSameLine) {
  const NamedChallenge &search = small_challenge(SolverEnd::search);
  std::vector<Call> calls;
  // The mix's calls on the small challenges and the smallest planted one.
  for (const PlannedCall &planned : mixed_calls())
    if (planned.named->challenge->variable_count() <= 40)
      calls.push_back({planned.describe(),
                       planned.named->challenge.get(),
                       planned.text,
                       {.extra_capacity = planned.extra_capacity}});
  for (uint64_t k : {1, 2, 10, 40, 100})
    calls.push_back({"search, request " + std::to_string(k) + " fails",
                     search.challenge.get(),
                     kRichText,
                     {.fail_request = k}});
  calls.push_back({"search, the callback throws",
                   search.challenge.get(),
                   std::nullopt,
                   {.throw_at_report = 2}});
  calls.push_back({"search, the callback fails",
                   search.challenge.get(),
                   std::nullopt,
                   {.fail_reports = {1, 2}}});
  // Under the sanitizers every child takes long to start: the first calls only, cut short.
  constexpr size_t kLimit = kSanitizedBuild ? 60 : 5000;
  if (kSanitizedBuild) calls.resize(4);
  for (const Call &call : calls) {
    const std::vector<Ending> a = settlements(optimised(), call, kLimit);
    const std::vector<Ending> b = settlements(reference(), call, kLimit);
    ASSERT_GE(a.size(), 2u) << call.what << ": no settlement ran out";
    EXPECT_EQ(a.size(), b.size()) << call.what;
    for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
      ASSERT_EQ(a[i], b[i]) << call.what << ", settlement " << i + 1 << ": optimised status "
                            << a[i].status << " after " << a[i].consumed << ", reference status "
                            << b[i].status << " after " << b[i].consumed;
    }
    // Each exhaustion prints the signature line, and the last run completed the call.
    for (size_t i = 0; i + 1 < a.size(); ++i) {
      ASSERT_EQ(a[i].status, 87) << call.what << ", settlement " << i + 1;
      ASSERT_EQ(a[i].output.rfind("\nRuntime signature: ", 0), 0u) << call.what;
    }
    if (a.size() < kLimit) EXPECT_EQ(a.back().status, 0) << call.what;
    g_settlements_compared += a.size();
    ++g_calls_compared;
  }
}

// A longer run, made by hand (it takes tens of minutes):
//   placement_differential_test --gtest_also_run_disabled_tests --gtest_filter='*LongRun*'
// Generated instances of many seeds and sizes well below the threshold (so that every search
// ends soon), each called plainly, with a text, with a failing heap request and with a throwing
// callback; every twentieth also walked settlement by settlement. A line per seed says how far
// it got.
TEST(PlacementDifferential, DISABLED_LongRunOfGeneratedInstances) {
  for (uint64_t seed = 1; seed <= 300; ++seed) {
    for (uint64_t n : {3, 5, 10, 20, 50, 100, 200, 500, 1000}) {
      for (uint32_t permille : {2000, 3000}) {
        const auto challenge = generated(seed, n, permille);
        const std::string name = "seed " + std::to_string(seed) + ", " + std::to_string(n) +
                                 " variables, " + std::to_string(permille) + " permille";
        compare({name, challenge.get(), std::nullopt, {}});
        compare({name + " with text", challenge.get(), kRichText, {}});
        compare({name + ", a request fails",
                 challenge.get(),
                 std::nullopt,
                 {.fail_request = 1 + (seed * 7 + n) % 60}});
        compare({name + ", the callback throws",
                 challenge.get(),
                 std::nullopt,
                 {.throw_at_report = 1 + seed % 2}});
        if ((seed + n + permille) % 20 == 0) {
          const Call call{name, challenge.get(), std::nullopt, {}};
          const std::vector<Ending> a = settlements(optimised(), call, 5000);
          const std::vector<Ending> b = settlements(reference(), call, 5000);
          ASSERT_EQ(a, b) << name;
          g_settlements_compared += a.size();
        }
      }
    }
    std::printf("seed %" PRIu64 ": %" PRIu64 " calls and %" PRIu64 " settlements so far\n", seed,
                g_calls_compared, g_settlements_compared);
    std::fflush(stdout);
  }
}

// The closing line: what the suite compared.
class Summary : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("compared %" PRIu64 " calls and %" PRIu64 " settlements run out\n",
                g_calls_compared, g_settlements_compared);
  }
};
const auto *const g_summary = ::testing::AddGlobalTestEnvironment(new Summary);

}  // namespace
