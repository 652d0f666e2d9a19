// Ten thousand calls in one process, mixing challenges, texts and contained failures: the
// current usage ends where it started less the texts' capacities, the host heap holds nothing,
// and the process's resident memory does not grow once the first calls have warmed it up.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "tests/hardening/hardening_support.h"

namespace {

using namespace drovane::hardening;

// Resident pages of this process, from /proc/self/statm (second field).
int64_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0, resident = 0;
  statm >> size >> resident;
  return resident * sysconf(_SC_PAGESIZE);
}

TEST(LongRun, TenThousandMixedCallsLeaveNothingBehind) {
  constexpr uint64_t kCalls = 10'000;
  constexpr uint64_t kWarmUp = 1'000;
  // A leak of a few dozen bytes per call would show: 9000 calls after the warm-up leave well
  // under this much growth in allocator slack.
  constexpr int64_t kResidentGrowthLimit = 256 * 1024;

  prepare_host();
  const std::vector<PlannedCall> &calls = mixed_calls();
  QuietStderr quiet;  // about two calls in five are contained failures, each with its report

  const int64_t curr_start = *plugin().curr_memory_usage;
  int64_t capacities = 0;
  int64_t resident_after_warm_up = 0;
  uint64_t failures = 0;
  for (uint64_t i = 0; i < kCalls; ++i) {
    // A stride coprime to the number of calls, so that neighbours differ.
    const PlannedCall &planned = calls[(i * 17) % calls.size()];
    orvel_test::FaultyCallResult result =
        planned.call({.fail_reports = {i % 3 == 0 ? uint64_t{2} : uint64_t{0}}});
    ASSERT_EQ(planned.check(result), "") << "call " << i << ": " << planned.describe();
    ASSERT_EQ(result.host_errors_released, result.host_errors_made) << "call " << i;
    failures += result.success ? 0 : 1;
    capacities += planned.capacity();
    if (i + 1 == kWarmUp) resident_after_warm_up = resident_bytes();
  }
  const int64_t growth = resident_bytes() - resident_after_warm_up;

  EXPECT_EQ(*plugin().curr_memory_usage, curr_start - capacities);
  expect_host_heap_clean();
  // AddressSanitizer keeps released memory in quarantine (hundreds of megabytes) before reusing
  // it, so resident memory grows there whatever the plug-in does.
  if (!kSanitizedBuild)
    EXPECT_LT(growth, kResidentGrowthLimit) << "resident memory grew by " << growth << " bytes";
  std::printf(
      "%lu calls (%lu contained failures), resident memory grew by %ld bytes after the "
      "first %lu\n",
      static_cast<unsigned long>(kCalls), static_cast<unsigned long>(failures),
      static_cast<long>(growth), static_cast<unsigned long>(kWarmUp));
}

}  // namespace
