// The allocation layer and its accounting, exercised directly on the unmetered objects.
#include <gtest/gtest.h>

#include <new>

#include "host/heap/orvel_host_heap.h"
#include "metering/host_allocator.h"
#include "platform/failure.h"
#include "platform/heap_vector.h"
#include "tests/support/checked_heap_test.h"

namespace {

using namespace drovane;
namespace heap = orvel::host_heap;

// A snapshot of the three usage counters, compared as one value so that a failed expectation
// prints all of them through the operator below.
struct Counters {
  int64_t total, curr, max;
  bool operator==(const Counters &) const = default;
};
std::ostream &operator<<(std::ostream &out, const Counters &c) {
  return out << "{total " << c.total << ", curr " << c.curr << ", max " << c.max << "}";
}

Counters counters() { return {__total_memory_usage, __curr_memory_usage, __max_memory_usage}; }

class AllocationLayer : public orvel_test::CheckedHeapTest {
 protected:
  // The counters are globals that outlive a test. Zeroing them here lets the tests expect absolute
  // values.
  void SetUp() override {
    __total_memory_usage = __curr_memory_usage = __max_memory_usage = 0;
    CheckedHeapTest::SetUp();
  }
};

TEST_F(AllocationLayer, MaximumTakesTheLevelBeforeEachAllocation) {
  void *a = metering::allocate(100, 8);
  // The maximum is still 0 because the level before this allocation was 0. The next allocation
  // finds 100 in use and records that, so the 150 bytes then live never show in the maximum.
  EXPECT_EQ(counters(), (Counters{100, 100, 0}));
  void *b = metering::allocate_zeroed(50, 16);
  EXPECT_EQ(counters(), (Counters{150, 150, 100}));
  metering::release(a, 100, 8);
  metering::release(b, 50, 16);
  EXPECT_EQ(counters(), (Counters{150, 0, 100}));
}

TEST_F(AllocationLayer, ResizeCountsOnlyGrowthInTheTotal) {
  void *a = metering::allocate(40, 8);
  a = metering::resize(a, 40, 8, 100);
  // Growing from 40 to 100 adds only the 60 new bytes to the total. The shrink below leaves the
  // total at 100, yet still lifts the maximum to 100, the level before it.
  EXPECT_EQ(counters(), (Counters{100, 100, 40}));
  a = metering::resize(a, 100, 8, 40);
  EXPECT_EQ(counters(), (Counters{100, 40, 100}));
  metering::release(a, 40, 8);
  EXPECT_EQ(heap::stats().resizes, 2u);
}

TEST_F(AllocationLayer, ZeroBytesNeverReachTheHeap) {
  void *a = metering::allocate(0, 16);
  // An empty block is represented by its alignment as an address: non-null and aligned, but with
  // no memory behind it. Release must therefore go by the size of 0 and not hand this address to
  // the heap.
  EXPECT_EQ(a, reinterpret_cast<void *>(16));
  void *b = metering::allocate_zeroed(0, 4);
  EXPECT_EQ(b, reinterpret_cast<void *>(4));
  metering::release(a, 0, 16);
  EXPECT_EQ(counters(), (Counters{0, 0, 0}));
  EXPECT_EQ(heap::stats().allocations, 0u);
  EXPECT_EQ(heap::requests_seen(), 0u);
}

TEST_F(AllocationLayer, GrowthFromZeroAllocatesAndShrinkToZeroReleases) {
  void *a = metering::resize(metering::allocate(0, 8), 0, 8, 24);
  EXPECT_EQ(heap::stats().allocations, 1u);
  EXPECT_EQ(heap::stats().resizes, 0u);
  a = metering::resize(a, 24, 8, 0);
  EXPECT_EQ(a, reinterpret_cast<void *>(8));
  EXPECT_EQ(heap::stats().releases, 1u);
  // The maximum stays 0: the allocation saw a level of 0, and shrinking to nothing goes through as
  // a release, which does not raise it.
  EXPECT_EQ(counters(), (Counters{24, 0, 0}));
}

TEST_F(AllocationLayer, CapacityOverflowIsRaisedBeforeAnyAccounting) {
  ::testing::internal::CaptureStderr();
  // 2^62 elements of 4 bytes make 2^64, which would wrap to 0 in 64 bits; the 2^61 eight-byte
  // elements below reach the same product.
  EXPECT_THROW(metering::array_bytes(uint64_t{1} << 62, 4), platform::Failure);
  EXPECT_THROW(metering::allocate(uint64_t{1} << 63, 1), platform::Failure);
  platform::HeapVector<uint64_t> list;
  EXPECT_THROW(list.assign_zeroed(uint64_t{1} << 61), platform::Failure);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("failure: capacity overflow"), std::string::npos) << report;
  EXPECT_EQ(counters(), (Counters{0, 0, 0}));
  EXPECT_EQ(heap::requests_seen(), 0u);
}

TEST_F(AllocationLayer, FailedAllocationKeepsItsAccountingAndCallsTheHandler) {
  heap::fail_request(2);
  void *a = metering::allocate(10, 8);
  EXPECT_THROW(metering::allocate(30, 8), std::bad_alloc);
  // The refused 30 bytes stay counted, 10 + 30 = 40, because the accounting comes before the
  // heap's answer.
  EXPECT_EQ(counters(), (Counters{40, 40, 10}));
  metering::release(a, 10, 8);
}

TEST_F(AllocationLayer, TriviallyCopyableListsGrowInPlaceWithResize) {
  {
    // The inner scope destroys the list before the current usage is checked.
    platform::HeapVector<uint32_t> list;
    for (uint32_t i = 0; i < 100; ++i) list.push_back(i);
    for (uint32_t i = 0; i < 100; ++i) ASSERT_EQ(list[i], i);
    EXPECT_EQ(heap::stats().allocations, 1u);
    EXPECT_GT(heap::stats().resizes, 0u);
  }
  EXPECT_EQ(__curr_memory_usage, 0);
}

TEST_F(AllocationLayer, ListsOfListsMoveTheirElementsAndReleaseEverything) {
  {
    // The elements own blocks, so growth must move them one by one into a new block; hence no
    // resize is expected.
    platform::HeapVector<platform::HeapVector<int32_t>> lists;
    for (int32_t i = 0; i < 40; ++i) {
      lists.emplace_back().reserve(3);
      lists.back().push_back(i);
    }
    for (int32_t i = 0; i < 40; ++i) ASSERT_EQ(lists[i][0], i);
  }
  EXPECT_EQ(__curr_memory_usage, 0);
  EXPECT_EQ(heap::stats().resizes, 0u);
}

TEST_F(AllocationLayer, CheckedAccessRaisesOutOfBounds) {
  platform::HeapVector<int32_t> list;
  list.assign_filled(3, 7);
  ::testing::internal::CaptureStderr();
  // Index 3 is the first one past the end of three elements.
  EXPECT_THROW(list.at(3), platform::Failure);
  std::string report = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(report.find("index out of bounds"), std::string::npos) << report;
  EXPECT_EQ(list.at(2), 7);
}

}  // namespace
