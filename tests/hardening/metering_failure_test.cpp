// Metering when a call fails: the functions a failure unwinds through do not settle their
// charges, but the next return of a covered function does, at the latest entry_point's own, so
// a failing call comes back with its whole charge in the globals. And a budget that runs out in
// the middle of a call ends the process with status 87 and the signature line, wherever that is.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdlib>
#include <thread>

#include "tests/hardening/hardening_support.h"

namespace {

using namespace drovane::hardening;

// A call and how it is made to end.
struct MeteredCall {
  const char *what;
  const NamedChallenge *named;
  orvel_test::Faults options;
  bool succeeds;
};

std::vector<MeteredCall> metered_calls() {
  const NamedChallenge &search = small_challenge(SolverEnd::search);
  return {
      {"a solving call", &search, {}, true},
      {"an invalid literal late in the clause list",
       &small_challenge(SolverEnd::failure),
       {},
       false},
      // Request 300 of the search challenge's 489 falls among its occurrence lists.
      {"an allocation failure inside preparation", &search, {.fail_request = 300}, false},
      {"a callback that throws at the final report", &search, {.throw_at_report = 2}, false},
  };
}

orvel_test::FaultyCallResult make_call(const MeteredCall &call) {
  QuietStderr quiet;
  return orvel_test::call_with_faults(plugin(), call.named->challenge->get(), std::nullopt,
                                      call.options);
}

GlobalsDelta metered(const MeteredCall &call) {
  const orvel::MeteringGlobals before = plugin().globals();
  orvel_test::FaultyCallResult result = make_call(call);
  EXPECT_EQ(result.success, call.succeeds) << call.what << ": " << result.error_message;
  return delta_between(before, plugin().globals());
}

class MeteringUnderFailure : public ::testing::Test {
 protected:
  static constexpr int64_t kAmpleFuel = INT64_MAX / 2;
  void SetUp() override { prepare_host(); }
  void TearDown() override {
    *plugin().fuel_remaining = kAmpleFuel;
    expect_host_heap_clean();
  }
};

// A thread's pending charges are lost when it ends. A call made on a thread that ends right
// after it therefore charges the same as on a thread that goes on only if the call left nothing
// pending: the unwound functions' charges were settled before entry_point returned.
TEST_F(MeteringUnderFailure, AFailingCallComesBackWithItsWholeCharge) {
  for (const MeteredCall &call : metered_calls()) {
    const GlobalsDelta first = metered(call);
    const GlobalsDelta second = metered(call);
    GlobalsDelta on_own_thread{};
    std::thread([&] { on_own_thread = metered(call); }).join();
    EXPECT_GT(first.fuel_used, 0) << call.what;
    EXPECT_EQ(first, second) << call.what << ": " << describe(first) << " then "
                             << describe(second);
    EXPECT_EQ(on_own_thread, first)
        << call.what << ": " << describe(on_own_thread) << " on its own "
        << "thread, " << describe(first) << " on a thread that goes on";
  }
}

// The budget is exactly the call's charge: the call completes and leaves 0.
TEST_F(MeteringUnderFailure, ABudgetEqualToTheChargeIsUsedUpExactly) {
  for (const MeteredCall &call : metered_calls()) {
    const int64_t charge = metered(call).fuel_used;
    *plugin().fuel_remaining = charge;
    orvel_test::FaultyCallResult result = make_call(call);
    EXPECT_EQ(result.success, call.succeeds) << call.what;
    EXPECT_EQ(*plugin().fuel_remaining, 0) << call.what;
    *plugin().fuel_remaining = kAmpleFuel;
  }
}

int g_message_fd = -1;

// Registered in the child: runs inside exit(), after the exhaustion line has been printed.
void send_fuel_and_signature() {
  int64_t words[] = {*plugin().fuel_remaining, static_cast<int64_t>(*plugin().runtime_signature)};
  send_words(g_message_fd, words, 2);
}

// A budget below the call's charge ends the process at the first settlement that overdraws it:
// status 87, the signature line (the global signature at that moment, unsigned) and nothing else
// on standard output, the budget left negative, and no more consumed than the whole call would.
// The settlement points are fixed, so a larger budget never stops the call earlier.
TEST_F(MeteringUnderFailure, ABudgetThatRunsOutMidCallEndsTheProcessWithTheSignatureLine) {
  uint64_t budgets_tried = 0;
  for (const MeteredCall &call : metered_calls()) {
    const int64_t charge = metered(call).fuel_used;
    ASSERT_GT(charge, 1) << call.what;
    std::set<int64_t> budgets;
    for (int64_t b = 1; b < charge; b = b * 3 / 2 + 1) budgets.insert(b);
    for (int64_t step = 1; step <= 24; ++step) budgets.insert(charge * step / 25);
    budgets.insert(charge - 1);
    budgets.erase(0);

    int64_t previous_consumed = 0;
    for (int64_t budget : budgets) {
      ChildOutcome child = run_in_child([&](int message_fd) {
        g_message_fd = message_fd;
        std::atexit(&send_fuel_and_signature);
        *plugin().fuel_remaining = budget;
        make_call(call);
      });
      const std::string where = std::string(call.what) + ", budget " + std::to_string(budget) +
                                " of " + std::to_string(charge);
      ASSERT_TRUE(child.exited && child.status == 87) << where << ": ended with " << child.status;
      ASSERT_EQ(child.words.size(), 2u) << where;
      const int64_t fuel_left = child.words[0];
      const uint64_t signature = static_cast<uint64_t>(child.words[1]);
      char expected_line[64];
      std::snprintf(expected_line, sizeof expected_line, "\nRuntime signature: %" PRIu64 "\n",
                    signature);
      EXPECT_EQ(child.standard_output, expected_line) << where;
      EXPECT_LT(fuel_left, 0) << where;
      const int64_t consumed = budget - fuel_left;
      EXPECT_LE(consumed, charge) << where;
      EXPECT_GE(consumed, previous_consumed) << where;
      previous_consumed = consumed;
      ++budgets_tried;
    }
  }
  std::printf("%lu budgets below the charge, each ending its child with status 87\n",
              static_cast<unsigned long>(budgets_tried));
}

}  // namespace
