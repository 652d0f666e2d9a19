// Many host threads calling entry_point at once, each on its own challenges: every report is
// what the call makes alone, and the globals end where the single-threaded calls add up to —
// fuel consumed adds, signatures fold by XOR, total usage adds, current usage returns to its
// start less the texts' capacities.
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "host/heap/orvel_host_heap.h"
#include "tests/hardening/hardening_support.h"

namespace {

using namespace drovane::hardening;
namespace heap = orvel::host_heap;

// One call made alone: its result and what it changes in the globals.
struct Alone {
  orvel_test::FaultyCallResult result;
  GlobalsDelta delta;
};

Alone call_alone(const PlannedCall &planned) {
  const orvel::MeteringGlobals before = plugin().globals();
  Alone alone;
  alone.result = planned.call();
  alone.delta = delta_between(before, plugin().globals());
  return alone;
}

class Threads : public ::testing::Test {
 protected:
  void SetUp() override { prepare_host(); }
  void TearDown() override { expect_host_heap_clean(); }
};

TEST_F(Threads, ConcurrentCallsReportAsAloneAndTheirMeteringAddsUp) {
  QuietStderr quiet;  // the malformed texts and the invalid literal write failure reports
  const std::vector<PlannedCall> &calls = mixed_calls();

  // Each call alone, twice: a call's metering is a function of the call, so the two agree.
  std::vector<Alone> alone;
  for (const PlannedCall &planned : calls) {
    Alone first = call_alone(planned);
    Alone second = call_alone(planned);
    ASSERT_EQ(planned.check(first.result), "") << planned.describe();
    ASSERT_EQ(first.result.reports, second.result.reports) << planned.describe();
    ASSERT_EQ(first.delta.fuel_used, second.delta.fuel_used) << planned.describe();
    ASSERT_EQ(first.delta.signature, second.delta.signature) << planned.describe();
    ASSERT_EQ(first.delta.total, second.delta.total) << planned.describe();
    ASSERT_EQ(first.delta.curr, -planned.capacity()) << planned.describe();
    alone.push_back(std::move(first));
  }
  ASSERT_GT(alone[0].delta.fuel_used, 0) << "the plug-in under test is not metered";

  for (unsigned threads = 2; threads <= 16; ++threads) {
    // Thread t makes kRounds calls, each a different one of the mix, starting at its own
    // offset, so that every thread works on different challenges at any moment.
    constexpr unsigned kRounds = 20;
    std::vector<std::vector<size_t>> plan(threads);
    GlobalsDelta expected{0, 0, 0, 0, 0};
    for (unsigned t = 0; t < threads; ++t) {
      for (unsigned r = 0; r < kRounds; ++r) {
        size_t index = (t * 7 + r * 13) % calls.size();
        plan[t].push_back(index);
        expected.fuel_used += alone[index].delta.fuel_used;
        expected.signature ^= alone[index].delta.signature;
        expected.total += alone[index].delta.total;
        expected.curr += alone[index].delta.curr;
      }
    }

    std::vector<std::vector<orvel_test::FaultyCallResult>> results(threads);
    const orvel::MeteringGlobals before = plugin().globals();
    {
      std::latch start(threads);
      std::vector<std::thread> workers;
      for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
          start.arrive_and_wait();
          for (size_t index : plan[t]) results[t].push_back(calls[index].call());
        });
      }
      for (std::thread &worker : workers) worker.join();
    }
    const GlobalsDelta got = delta_between(before, plugin().globals());

    for (unsigned t = 0; t < threads; ++t) {
      for (unsigned r = 0; r < kRounds; ++r) {
        const size_t index = plan[t][r];
        const orvel_test::FaultyCallResult &result = results[t][r];
        EXPECT_EQ(result.success, alone[index].result.success) << calls[index].describe();
        EXPECT_EQ(result.reports, alone[index].result.reports)
            << threads << " threads, thread " << t << ": " << calls[index].describe();
      }
    }
    EXPECT_EQ(got.fuel_used, expected.fuel_used) << threads << " threads";
    EXPECT_EQ(got.signature, expected.signature) << threads << " threads";
    EXPECT_EQ(got.total, expected.total) << threads << " threads";
    EXPECT_EQ(got.curr, expected.curr) << threads << " threads";
    // prepare_host put the maximum out of reach, so that it does not move: concurrent calls'
    // usages add up and would set maxima that no call sets alone.
    EXPECT_EQ(got.max, 0) << threads << " threads";
    EXPECT_EQ(heap::stats().outstanding_blocks, 0u) << threads << " threads";
  }
}

}  // namespace
