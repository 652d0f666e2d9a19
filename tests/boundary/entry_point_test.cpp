// entry_point as a host sees it: the hand-over and release of the hyperparameter text, the
// containment of every failure, the callback's errors, and help.
#include <gtest/gtest.h>

#include <unistd.h>
#include <string>

#include "challenges/satisfiability/boundary_form.h"
#include "host/heap/orvel_host_heap.h"
#include "host/loader/plugin_loader.h"
#include "tests/support/checked_heap_test.h"
#include "tests/support/faulty_host.h"

namespace {

namespace heap = orvel::host_heap;
using orvel::Plugin;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_test::call_with_faults;
using orvel_test::Faults;

// The one message the host gets for a contained failure, whatever its cause; the cause itself
// appears only in the report on stderr.
constexpr const char *kPanic = "Panic occurred calling solve_challenge";

// Loaded on first use and then shared by the tests, so the plug-in's counters carry over from one
// test to the next. That is why the tests below compare differences and not absolute values.
const Plugin &plugin() {
  static const Plugin loaded = Plugin::load(DROVANE_PLUGIN_PATH);
  return loaded;
}

// A small satisfiable challenge: (x1 ∨ x2) ∧ (¬x1 ∨ x3) ∧ (¬x2 ∨ ¬x3).
BoundaryChallenge small_challenge() {
  // Literals are 1-based variable numbers, negative when negated. One solution is x1 true, which
  // forces x3 true by the second clause and then x2 false by the third.
  return BoundaryChallenge({}, 3, {{1, 2}, {-1, 3}, {-2, -3}});
}

class EntryPoint : public orvel_test::CheckedHeapTest {
 protected:
  // Fuel burnt by earlier tests would otherwise carry over in the shared plug-in.
  void SetUp() override {
    *plugin().fuel_remaining = INT64_MAX / 2;
    CheckedHeapTest::SetUp();
  }
};

// Texts that must fail before the solver runs; the first report shows whether it ran.
TEST_F(EntryPoint, MalformedTextIsContainedWithOneReportAndTheTextReleased) {
  // Only a JSON object is accepted. The list covers blank text, other top-level values, a form
  // feed (not JSON whitespace), trailing text, a missing value, comma and colon errors, a key that
  // is not a string, an unclosed object and single quotes.
  const char *texts[] = {"",           "  \t\r\n",  "[]",    "\"x\"",    "1",
                         "true",       "null",      "\f{}",  "{} x",     "{\"a\":}",
                         "{\"a\":1,}", "{\"a\" 1}", "{1:2}", "{\"a\":1", "{'a':1}"};
  BoundaryChallenge challenge = small_challenge();
  for (const char *text : texts) {
    ::testing::internal::CaptureStderr();
    // The spare capacity gives even the empty text a block that must be released.
    auto result =
        call_with_faults(plugin(), challenge.get(), std::string(text), {.extra_capacity = 3});
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE(result.success) << text;
    EXPECT_EQ(result.error_message, kPanic) << text;
    EXPECT_TRUE(result.reports.empty()) << "the solver ran for " << text;
    size_t lines = 0;
    for (char c : report) lines += c == '\n';
    EXPECT_EQ(lines, 1u) << "for text '" << text << "' the report was: " << report;
    // Covers both the text's block and the error value made for the result.
    EXPECT_EQ(heap::stats().outstanding_blocks, 0u) << text;
  }
}

TEST_F(EntryPoint, WellFormedTextsAndNoTextReachTheSolver) {
  BoundaryChallenge challenge = small_challenge();
  // No text at all, the smallest object, whitespace around and inside it, and nested values with
  // an escape.
  for (auto text :
       {std::optional<std::string>(), std::optional<std::string>("{}"),
        std::optional<std::string>(" \t{\r\n} \n"),
        std::optional<std::string>("{\"b\": [1, {\"c\": null}], \"a\": \"\\u00e9\"}")}) {
    auto result = call_with_faults(plugin(), challenge.get(), text);
    EXPECT_TRUE(result.success) << text.value_or("(no text)") << ": " << result.error_message;
    EXPECT_GE(result.reports.size(), 1u);
  }
}

TEST_F(EntryPoint, TheTextCapacityIsSubtractedFromTheCurrentUsage) {
  BoundaryChallenge challenge = small_challenge();
  int64_t before = *plugin().curr_memory_usage;
  call_with_faults(plugin(), challenge.get());
  int64_t without_text = *plugin().curr_memory_usage - before;
  before = *plugin().curr_memory_usage;
  call_with_faults(plugin(), challenge.get(), std::string("{}"), {.extra_capacity = 98});
  int64_t with_text = *plugin().curr_memory_usage - before;
  // The text's 2 bytes and 98 spare ones make a capacity of 100. The plug-in never counted that
  // block as allocated, so releasing it takes the usage 100 lower than in the call without text,
  // whose own changes cancel out in the comparison.
  EXPECT_EQ(with_text, without_text - 100);
}

// Capacity 0 means that no block stands behind the text, so one release more than the allocations
// would reveal that its pointer had been given to the heap.
TEST_F(EntryPoint, AnEmptyTextOfCapacityZeroFailsAndReleasesNothing) {
  BoundaryChallenge challenge = small_challenge();
  int64_t before = *plugin().curr_memory_usage;
  ::testing::internal::CaptureStderr();
  auto result = call_with_faults(plugin(), challenge.get(), std::string(""));
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.error_message, kPanic);
  EXPECT_EQ(*plugin().curr_memory_usage, before);
  // The only block released is the error value the plug-in made for its result.
  EXPECT_EQ(heap::stats().releases, heap::stats().allocations);
}

TEST_F(EntryPoint, FailuresInsideTheSolverAreContainedAfterTheFirstReport) {
  struct Case {
    const char *what;
    uint64_t variables;
    std::vector<std::vector<int32_t>> clauses;
  };
  // The first three fail after the all-false report has been made; the last cannot even make that
  // report, because it needs one byte for each of 2^63 variables.
  const Case cases[] = {
      {"literal 0", 2, {{1, 2}, {0, 1}}},
      {"literal beyond the variable count", 2, {{1, 3}}},
      {"no variables and no clauses", 0, {}},
      {"a variable count no heap can serve", uint64_t{1} << 63, {{1, 2}}},
  };
  for (const Case &c : cases) {
    BoundaryChallenge challenge({}, c.variables, c.clauses);
    ::testing::internal::CaptureStderr();
    auto result = call_with_faults(plugin(), challenge.get());
    std::string report = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.error_message, kPanic) << c.what;
    EXPECT_NE(report.find("failure: "), std::string::npos) << c.what << ": " << report;
    // Leaves out the huge count, which yields no report and for which the expected vector could
    // not be built. A count of 0 still gives one report, an empty one.
    if (c.variables < 1000) {
      ASSERT_EQ(result.reports.size(), 1u) << c.what;
      EXPECT_EQ(result.reports[0], std::vector<uint8_t>(c.variables, 0)) << c.what;
    }
  }
}

TEST_F(EntryPoint, TheCallbacksErrorsAreReleasedAndIgnored) {
  BoundaryChallenge challenge = small_challenge();
  Faults refuse_all{.fail_reports = {1, 2}};
  auto result = call_with_faults(plugin(), challenge.get(), std::nullopt, refuse_all);
  EXPECT_TRUE(result.success);
  EXPECT_EQ(result.host_errors_released, result.host_errors_made);
  // Without this, the equality above would also hold for a call in which no error was made.
  EXPECT_GE(result.host_errors_made, 1u);
}

TEST_F(EntryPoint, AnExceptionFromTheCallbackIsContained) {
  BoundaryChallenge challenge = small_challenge();
  Faults throw_first{.throw_at_report = 1};
  ::testing::internal::CaptureStderr();
  auto result = call_with_faults(plugin(), challenge.get(), std::string("{\"a\": 1}"), throw_first);
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(result.error_message, kPanic);
  // The report is recorded even though the callback throws at it, so a size of 1 shows that the
  // call went no further.
  EXPECT_EQ(result.reports.size(), 1u);
}

TEST_F(EntryPoint, AnExhaustedHeapRaisingThroughThePluginIsContained) {
  BoundaryChallenge challenge = small_challenge();
  // Each round refuses a later heap request, so the failure strikes while the call holds different
  // blocks, and unwinding must release them all.
  for (uint64_t k = 1; k <= 4; ++k) {
    ::testing::internal::CaptureStderr();
    auto result = call_with_faults(plugin(), challenge.get(), std::string("{\"k\": [1]}"),
                                   {.fail_request = k});
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(result.error_message, kPanic) << "failing request " << k;
    EXPECT_EQ(heap::stats().outstanding_blocks, 0u) << "failing request " << k;
  }
}

TEST_F(EntryPoint, HelpWritesItsTextOnEveryCall) {
  ::testing::internal::CaptureStdout();
  plugin().help();
  // The second call shows that help keeps no state that would silence it.
  plugin().help();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "No help information available.\nNo help information available.\n");
}

}  // namespace

namespace {

// Whether a call raises the memory maximum is a matter of what earlier calls left in the
// counter; the fuel and signature of the call must not depend on it.
TEST_F(EntryPoint, ACallChargesTheSameWhetherOrNotItRaisesTheMemoryMaximum) {
  BoundaryChallenge challenge = small_challenge();
  // Fuel and signature run on from call to call, so two calls are compared by what each changed:
  // the fuel spent, and the signature bits that differ before and after.
  auto charge_with_maximum_at = [&](int64_t maximum) {
    *plugin().max_memory_usage = maximum;
    const orvel::MeteringGlobals before = plugin().globals();
    call_with_faults(plugin(), challenge.get(), std::string("{\"k\": [1, 2]}"));
    const orvel::MeteringGlobals after = plugin().globals();
    return std::pair(before.fuel_remaining - after.fuel_remaining,
                     before.runtime_signature ^ after.runtime_signature);
  };
  const int64_t saved = *plugin().max_memory_usage;
  const auto raising = charge_with_maximum_at(0);
  // No usage level can exceed INT64_MAX, so this call cannot raise the maximum.
  const auto not_raising = charge_with_maximum_at(INT64_MAX);
  *plugin().max_memory_usage = saved;
  // Rules out two equal charges of zero, which would make the comparison below meaningless.
  EXPECT_GT(raising.first, 0);
  EXPECT_EQ(raising, not_raising);
}

}  // namespace
