// Tests over the checking host heap: fresh counters for each test, a heap handler that raises
// through the caller, and at the end nothing outstanding and no release or resize that matched
// no live block.
#pragma once

#include <gtest/gtest.h>

#include "host/heap/orvel_host_heap.h"

namespace orvel_test {

inline void expect_host_heap_clean() {
  EXPECT_EQ(orvel::host_heap::stats().violations, 0u) << orvel::host_heap::first_violation();
  EXPECT_EQ(orvel::host_heap::stats().outstanding_blocks, 0u) << "blocks left on the host heap";
}

class CheckedHeapTest : public ::testing::Test {
 protected:
  void SetUp() override {
    orvel::host_heap::reset_counters();
    orvel::host_heap::set_failure_mode(orvel::host_heap::FailureMode::throw_exception);
  }
  void TearDown() override {
    orvel::host_heap::fail_request(0);
    expect_host_heap_clean();
  }
};

// A checked-heap test run once with a heap setting on and once with it off (the test's
// parameter), the setting restored afterwards; Get and Set read and change it.
template <bool (*Get)(), void (*Set)(bool)>
class CheckedHeapSettingTest : public CheckedHeapTest, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    CheckedHeapTest::SetUp();
    saved_ = Get();
    Set(GetParam());
  }
  void TearDown() override {
    Set(saved_);
    CheckedHeapTest::TearDown();
  }

 private:
  bool saved_ = false;
};

}  // namespace orvel_test
