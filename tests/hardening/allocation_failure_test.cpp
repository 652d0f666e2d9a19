// Every heap request of a call fails once, in turn: with the host's handler ending the process
// (in a child, whose counters must include the failed request) and with the handler raising
// through the plug-in (contained, nothing leaked, the counters consistent).
//
// The sizes of the requests are not visible from outside, but the counters give them away: the
// total of a call that ends at request k, less the total of one that ends at request k - 1, is
// the size (or the growth) of request k. The checks below hold the two modes to each other with
// that: when request k fails, the current usage exceeds what the host heap still holds by
// exactly that size, whether the process ends there or the failure unwinds to the boundary.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cctype>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "host/heap/orvel_host_heap.h"
#include "tests/hardening/hardening_support.h"

namespace {

using namespace drovane::hardening;
namespace heap = orvel::host_heap;

std::vector<PlannedCall> cases() {
  std::vector<PlannedCall> list;
  for (const NamedChallenge &named : small_challenges()) {
    list.push_back({&named, std::nullopt});
    list.push_back({&named, kRichText, 5});
  }
  list.push_back({&small_challenge(SolverEnd::search), std::string(" {} "), 0});
  // Its clean call searches for seconds; under the sanitizers, for minutes.
  if (!kSanitizedBuild) list.push_back({&budget_used_up_challenge(), std::nullopt});
  return list;
}

orvel_test::FaultyCallResult call(const PlannedCall &c, uint64_t fail_request) {
  return c.call({.fail_request = fail_request});
}

// Makes the clean call and checks it; returns the number of heap requests it made (the host's
// own allocation of the text is not one of them). The sweeps fail each of them, so a request
// beyond the count would fail nothing.
uint64_t count_requests(const PlannedCall &c) {
  const int64_t curr_before = *plugin().curr_memory_usage;
  const int64_t held_before = heap::stats().outstanding_bytes;
  heap::fail_request(0);
  orvel_test::FaultyCallResult result;
  {
    QuietStderr quiet;
    result = call(c, 0);
  }
  const uint64_t count = heap::requests_seen() - (c.capacity() > 0 ? 1 : 0);
  EXPECT_EQ(check_reports(*c.named, result), "") << c.describe();
  EXPECT_EQ(*plugin().curr_memory_usage - curr_before, -c.capacity()) << c.describe();
  EXPECT_EQ(heap::stats().outstanding_bytes, held_before) << c.describe();
  return count;
}

int g_message_fd = -1;

// Runs in the child inside the heap's handler, just before the process ends.
void send_counters_before_exit() {
  int64_t words[] = {*plugin().curr_memory_usage, *plugin().total_memory_usage,
                     heap::stats().outstanding_bytes};
  send_words(g_message_fd, words, 3);
}

struct Counters {
  int64_t curr, total, held;  // the plug-in's current and total usage; bytes the host heap holds
};

Counters counters_now() {
  return {*plugin().curr_memory_usage, *plugin().total_memory_usage,
          heap::stats().outstanding_bytes};
}

// Request k fails and the handler ends the process: the child exits with the heap's status,
// and its counters, read in the handler, include the failed request. Returns, for each k of
// `requests` and the request before it, the total the child reached, relative to the start of
// the call (0 for request 0, before the first).
std::map<uint64_t, int64_t> sweep_ending_the_process(const PlannedCall &c,
                                                     const std::set<uint64_t> &requests) {
  std::set<uint64_t> run;
  for (uint64_t k : requests) {
    run.insert(k);
    if (k > 1) run.insert(k - 1);
  }
  std::map<uint64_t, int64_t> totals{{0, 0}};
  std::map<uint64_t, int64_t> curr_less_held;
  for (uint64_t k : run) {
    const Counters before = counters_now();
    ChildOutcome child = run_in_child([&](int message_fd) {
      g_message_fd = message_fd;
      heap::set_failure_mode(heap::FailureMode::exit_process);
      heap::set_before_exit(&send_counters_before_exit);
      QuietStderr quiet;
      call(c, k);
    });
    EXPECT_TRUE(child.exited && child.status == heap::kAllocationFailedStatus)
        << c.describe() << ", request " << k << ": the child ended with " << child.status;
    if (child.words.size() != 3) {
      ADD_FAILURE() << c.describe() << ", request " << k << ": no counters from the child";
      continue;
    }
    totals[k] = child.words[1] - before.total;
    curr_less_held[k] = (child.words[0] - before.curr) - (child.words[2] - before.held);
  }
  for (uint64_t k : requests) {
    if (!totals.count(k) || !totals.count(k - 1)) continue;
    const int64_t failed_size = totals[k] - totals[k - 1];
    EXPECT_GE(failed_size, 0) << c.describe() << ", request " << k;
    // Held by the heap: everything the plug-in holds, and the text until it is released. The
    // current usage: the same, plus the failed request, less the text once it is released.
    EXPECT_EQ(curr_less_held[k], failed_size - c.capacity()) << c.describe() << ", request " << k;
  }
  return totals;
}

// Request k fails and the handler raises: the call is contained, nothing stays on the heap,
// the current usage keeps exactly the failed request, and the reports are those made before.
void sweep_raising(const PlannedCall &c, const std::set<uint64_t> &requests, uint64_t count,
                   uint64_t text_requests, std::map<uint64_t, int64_t> &child_totals) {
  heap::set_failure_mode(heap::FailureMode::throw_exception);
  std::optional<int64_t> error_value_bytes;
  for (uint64_t k : requests) {
    const Counters before = counters_now();
    orvel_test::FaultyCallResult result;
    {
      QuietStderr quiet;
      result = call(c, k);
    }
    const Counters after = counters_now();
    const std::string where = c.describe() + ", request " + std::to_string(k);
    EXPECT_EQ(after.held, before.held) << where << ": bytes left on the host heap";
    EXPECT_EQ(heap::stats().violations, 0u) << where << ": " << heap::first_violation();
    EXPECT_FALSE(result.success) << where;
    EXPECT_EQ(result.error_message, kPanic) << where;
    // Until the text is read the solver has not run; its first request is the all-false report.
    const uint64_t reports = k <= text_requests + 1 ? 0 : 1;
    ASSERT_EQ(result.reports.size(), reports) << where;
    if (reports == 1)
      EXPECT_EQ(result.reports[0], std::vector<uint8_t>(c.named->challenge->variable_count(), 0));
    if (!child_totals.count(k) || !child_totals.count(k - 1)) continue;  // reported above
    const int64_t failed_size = child_totals[k] - child_totals[k - 1];
    EXPECT_EQ(after.curr - before.curr, failed_size - c.capacity()) << where;
    // The same requests as in the child, plus the error value, which is the same every time;
    // when the call fails anyway, its last request is the error value itself, and with that
    // one refused the result is the shared fallback, which takes no storage.
    const int64_t extra = (after.total - before.total) - child_totals[k];
    if (k == count && c.named->end == SolverEnd::failure) {
      EXPECT_EQ(extra, 0) << where;
      continue;
    }
    if (!error_value_bytes) error_value_bytes = extra;
    EXPECT_EQ(extra, *error_value_bytes) << where;
  }
}

class AllocationFailure : public ::testing::TestWithParam<PlannedCall> {
 protected:
  void SetUp() override { prepare_host(); }
  void TearDown() override {
    prepare_host();
    expect_host_heap_clean();
  }
};

TEST_P(AllocationFailure, EveryRequestFailsOnceInBothModes) {
  const PlannedCall &c = GetParam();
  const uint64_t count = count_requests(c);
  ASSERT_GE(count, 1u) << c.describe();
  const uint64_t text_requests = c.text ? count - count_requests({c.named, std::nullopt}) : 0;
  std::set<uint64_t> every_request;
  for (uint64_t k = 1; k <= count; ++k) every_request.insert(k);
  std::map<uint64_t, int64_t> totals = sweep_ending_the_process(c, every_request);
  sweep_raising(c, every_request, count, text_requests, totals);
  RecordProperty("allocation_sites", static_cast<int>(count));
  std::printf("%s: failed each of %lu heap requests, in both modes\n", c.describe().c_str(),
              static_cast<unsigned long>(count));
}

// The challenge whose flip budget is 0 makes ten million requests (the copy of each of its five
// million clauses, and each one's room in the first pass), each costing a fifth of a
// microsecond, so a call takes seconds and failing them one by one would take weeks. Its first
// requests (the report, the fixes, the clause list and the first copies) fail in both modes, and
// its last one (the assignment, after the search parameters came out as no search) with the
// handler raising, which unwinds through all ten million blocks.
void fail_requests_of_a_challenge_with_no_search() {
  const NamedChallenge named = no_search_challenge();
  const PlannedCall c{&named, std::nullopt};
  const uint64_t count = count_requests(c);
  ASSERT_GT(count, 5'000'000u) << "every clause is copied";
  std::set<uint64_t> first;
  for (uint64_t k = 1; k <= 8; ++k) first.insert(k);
  std::map<uint64_t, int64_t> totals = sweep_ending_the_process(c, first);
  sweep_raising(c, first, count, 0, totals);
  // Without the child's totals the last request's size is unknown; the rest is checked.
  std::map<uint64_t, int64_t> no_totals;
  sweep_raising(c, {count}, count, 0, no_totals);
}

TEST_F(AllocationFailure, RequestsOfAChallengeWithNoSearchFailAtTheStartAndTheEnd) {
  if (kSanitizedBuild) GTEST_SKIP() << "ten million requests take minutes under the sanitizers";
  fail_requests_of_a_challenge_with_no_search();
  // The challenge leaves the C heap with half a gigabyte of free pages, which would make every
  // later fork in this process copy their page tables; handing them back keeps forks cheap.
  malloc_trim(0);
}

INSTANTIATE_TEST_SUITE_P(EndsAndTexts, AllocationFailure, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<PlannedCall> &info) {
                           std::string name = info.param.describe().substr(0, 24) + "_" +
                                              std::to_string(info.index);
                           for (char &ch : name)
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

}  // namespace
