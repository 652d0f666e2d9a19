// The checking heap's large blocks: with huge pages on they are mappings of their own, aligned
// to a huge page and zero-filled; either way they keep their contents across resizes to and from
// small blocks, and every release or resize is checked as for any other block.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "abi/plugin_abi.h"
#include "host/heap/huge_page_blocks.h"
#include "host/heap/orvel_host_heap.h"
#include "tests/support/checked_heap_test.h"

namespace {

namespace heap = orvel::host_heap;

constexpr uint64_t kLarge = heap::kHugePageThreshold * 2 + 12345;
constexpr uint64_t kSmall = 1000;

using HostHeapBlocks =
    orvel_test::CheckedHeapSettingTest<heap::huge_pages_enabled, heap::set_huge_pages_enabled>;

bool all_bytes(const uint8_t *bytes, uint64_t count, uint8_t value) {
  for (uint64_t i = 0; i < count; ++i)
    if (bytes[i] != value) return false;
  return true;
}

TEST_P(HostHeapBlocks, LargeBlocksAreZeroedAlignedAndKeepTheirContents) {
  auto *block = static_cast<uint8_t *>(heap_allocate_zeroed(kLarge, 64));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 64, 0u);
  if (GetParam()) EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % heap::kHugePageSize, 0u);
  EXPECT_TRUE(all_bytes(block, kLarge, 0));
  std::memset(block, 0xA5, kLarge);

  // Larger, then small, then large again: the bytes kept each time are those written.
  block = static_cast<uint8_t *>(heap_resize(block, kLarge, 64, 2 * kLarge));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(all_bytes(block, kLarge, 0xA5));
  block = static_cast<uint8_t *>(heap_resize(block, 2 * kLarge, 64, kSmall));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(all_bytes(block, kSmall, 0xA5));
  block = static_cast<uint8_t *>(heap_resize(block, kSmall, 64, kLarge));
  ASSERT_NE(block, nullptr);
  EXPECT_TRUE(all_bytes(block, kSmall, 0xA5));
  heap_release(block, kLarge, 64);
  EXPECT_EQ(heap::stats().outstanding_bytes, 0);
}

TEST_P(HostHeapBlocks, AMismatchedReleaseOfALargeBlockIsAViolationAndKeepsIt) {
  auto *block = static_cast<uint8_t *>(heap_allocate(kLarge, 8));
  ASSERT_NE(block, nullptr);
  heap_release(block, kLarge - 1, 8);
  EXPECT_EQ(heap::stats().violations, 1u);
  EXPECT_EQ(heap::stats().outstanding_blocks, 1u);
  block[kLarge - 1] = 7;  // still the caller's
  heap_release(block, kLarge, 8);
  EXPECT_EQ(heap::stats().outstanding_blocks, 0u);
  heap::reset_counters();  // the violation above was the point of the test
}

INSTANTIATE_TEST_SUITE_P(HugePages, HostHeapBlocks, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "On" : "Off";
                         });

}  // namespace
