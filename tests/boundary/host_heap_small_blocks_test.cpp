// The checking heap's small blocks, with the slabs on and off: every size and alignment is
// honoured and keeps its contents across resizes within the small sizes and to and from large
// blocks, a zeroed request is zero in a slot that held other bytes, every release or resize that
// does not name a live block exactly is a violation that leaves the block live, and threads may
// allocate and release at once. The slabs themselves pack a class exactly and reuse what is
// released.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <set>
#include <thread>
#include <vector>

#include "abi/plugin_abi.h"
#include "host/heap/orvel_host_heap.h"
#include "host/heap/small_block_arenas.h"
#include "tests/support/checked_heap_test.h"

namespace {

namespace heap = orvel::host_heap;

using HostHeapSmallBlocks =
    orvel_test::CheckedHeapSettingTest<heap::small_blocks_enabled, heap::set_small_blocks_enabled>;

void fill(uint8_t *bytes, uint64_t count, uint8_t seed) {
  for (uint64_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7);
}

bool holds(const uint8_t *bytes, uint64_t count, uint8_t seed) {
  for (uint64_t i = 0; i < count; ++i)
    if (bytes[i] != static_cast<uint8_t>(seed + i * 7)) return false;
  return true;
}

bool aligned(const void *address, uint64_t align) {
  return reinterpret_cast<uintptr_t>(address) % align == 0;
}

struct SizeCase {
  uint64_t size;
  uint64_t align;
  uint64_t smaller;  // another small size to resize to
};

// Clause blocks (4-byte literals), occurrence lists, text, the largest small size, and requests
// just beyond the slabs' size or alignment.
constexpr SizeCase kSizeCases[] = {{1, 1, 3},     {3, 1, 2},     {4, 4, 8},       {8, 4, 12},
                                   {12, 4, 16},   {12, 8, 20},   {16, 16, 48},    {52, 8, 76},
                                   {100, 4, 40},  {200, 8, 120}, {24, 64, 200},   {1000, 8, 1024},
                                   {1024, 32, 8}, {1025, 8, 16}, {100, 128, 200}, {2000, 16, 600}};
constexpr uint64_t kBeyondSmall = heap::kSmallBlockLimit * 5 + 3;

TEST_P(HostHeapSmallBlocks, EverySizeIsAlignedAndKeepsItsContentsThroughResizes) {
  for (const SizeCase &c : kSizeCases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", align " << c.align);
    // A neighbour on each side, so that a block that overlapped another would show.
    auto *before = static_cast<uint8_t *>(heap_allocate(c.size, c.align));
    auto *block = static_cast<uint8_t *>(heap_allocate(c.size, c.align));
    auto *after = static_cast<uint8_t *>(heap_allocate(c.size, c.align));
    ASSERT_TRUE(before != nullptr && block != nullptr && after != nullptr);
    EXPECT_TRUE(aligned(before, c.align) && aligned(block, c.align) && aligned(after, c.align));
    fill(before, c.size, 1);
    fill(after, c.size, 3);
    fill(block, c.size, 2);

    // Small to small, small to large, large to small, and back to the first size.
    const uint64_t sizes[] = {c.smaller, kBeyondSmall, c.smaller, c.size};
    uint64_t size = c.size;
    for (const uint64_t next : sizes) {
      block = static_cast<uint8_t *>(heap_resize(block, size, c.align, next));
      ASSERT_NE(block, nullptr);
      EXPECT_TRUE(aligned(block, c.align)) << "resized to " << next;
      EXPECT_TRUE(holds(block, std::min(size, next), 2))
          << "resized from " << size << " to " << next;
      fill(block, next, 2);
      size = next;
    }
    EXPECT_TRUE(holds(before, c.size, 1));
    EXPECT_TRUE(holds(after, c.size, 3));
    heap_release(before, c.size, c.align);
    heap_release(block, c.size, c.align);
    heap_release(after, c.size, c.align);
  }
  EXPECT_EQ(heap::stats().outstanding_bytes, 0);
}

TEST_P(HostHeapSmallBlocks, AZeroedRequestIsZeroInASlotThatHeldOtherBytes) {
  for (const SizeCase &c : kSizeCases) {
    SCOPED_TRACE(testing::Message() << "size " << c.size << ", align " << c.align);
    std::vector<uint8_t *> dirty;
    for (int i = 0; i < 64; ++i) {
      dirty.push_back(static_cast<uint8_t *>(heap_allocate(c.size, c.align)));
      ASSERT_NE(dirty.back(), nullptr);
      std::memset(dirty.back(), 0xA5, c.size);
    }
    const std::set<uint8_t *> released(dirty.begin(), dirty.end());
    for (uint8_t *block : dirty) heap_release(block, c.size, c.align);
    bool reused = false;
    std::vector<uint8_t *> zeroed;
    for (int i = 0; i < 64; ++i) {
      zeroed.push_back(static_cast<uint8_t *>(heap_allocate_zeroed(c.size, c.align)));
      ASSERT_NE(zeroed.back(), nullptr);
      reused = reused || released.count(zeroed.back()) != 0;
      EXPECT_TRUE(
          std::all_of(zeroed.back(), zeroed.back() + c.size, [](uint8_t b) { return b == 0; }));
    }
    // The slabs reuse a released slot at once; the C library's allocator need not.
    if (heap::small_blocks_enabled() && heap::wants_small_block(c.size, c.align))
      EXPECT_TRUE(reused);
    for (uint8_t *block : zeroed) heap_release(block, c.size, c.align);
  }
}

struct BadCall {
  const char *what;
  bool resize;
  int64_t offset;   // added to the block's address
  int64_t size_by;  // added to its size
  int align_shift;  // its alignment doubled (1), halved (-1) or its own (0)
};

// Each names the block wrongly once: a size that the slot's rounding would hide (10 and 12 both
// take 12 bytes at alignment 4), another alignment, an address inside the block.
constexpr BadCall kBadCalls[] = {
    {"release, size 2 less", false, 0, -2, 0},
    {"release, size 1 more", false, 0, 1, 0},
    {"release, alignment doubled", false, 0, 0, 1},
    {"release, alignment halved", false, 0, 0, -1},
    {"release inside", false, 4, 0, 0},
    {"resize, size 2 less", true, 0, -2, 0},
    {"resize, alignment doubled", true, 0, 0, 1},
    {"resize inside", true, 4, 0, 0},
};

TEST_P(HostHeapSmallBlocks, AReleaseOrResizeThatNamesNoLiveBlockExactlyIsAViolationAndKeepsIt) {
  for (const SizeCase block_case : {SizeCase{12, 4, 0}, SizeCase{52, 8, 0}, SizeCase{1025, 4, 0}}) {
    for (const BadCall &bad : kBadCalls) {
      SCOPED_TRACE(testing::Message() << bad.what << ", block of " << block_case.size);
      heap::reset_counters();
      auto *block = static_cast<uint8_t *>(heap_allocate(block_case.size, block_case.align));
      ASSERT_NE(block, nullptr);
      fill(block, block_case.size, 9);
      const uint64_t size = block_case.size + bad.size_by;
      const uint64_t align = bad.align_shift > 0   ? block_case.align << 1
                             : bad.align_shift < 0 ? block_case.align >> 1
                                                   : block_case.align;
      if (bad.resize)
        EXPECT_EQ(heap_resize(block + bad.offset, size, align, 2 * block_case.size), nullptr);
      else
        heap_release(block + bad.offset, size, align);
      EXPECT_EQ(heap::stats().violations, 1u);
      EXPECT_EQ(heap::stats().outstanding_blocks, 1u);
      EXPECT_EQ(heap::stats().releases + heap::stats().resizes, 0u);
      // Still the caller's, untouched, and given back by the right call.
      EXPECT_TRUE(holds(block, block_case.size, 9));
      heap_release(block, block_case.size, block_case.align);
      EXPECT_EQ(heap::stats().outstanding_blocks, 0u);
      EXPECT_EQ(heap::stats().violations, 1u);
    }
  }
  heap::reset_counters();  // the violations above were the point of the test
}

TEST_P(HostHeapSmallBlocks, ADoubleReleaseAndAForeignAddressAreViolations) {
  auto *first = static_cast<uint8_t *>(heap_allocate(12, 4));
  auto *second = static_cast<uint8_t *>(heap_allocate(12, 4));
  ASSERT_TRUE(first != nullptr && second != nullptr);
  fill(second, 12, 5);
  heap_release(first, 12, 4);
  heap_release(first, 12, 4);
  EXPECT_EQ(heap::stats().violations, 1u);
  EXPECT_EQ(heap_resize(first, 12, 4, 24), nullptr);
  EXPECT_EQ(heap::stats().violations, 2u);
  // Storage the heap never handed out: the C library's and the stack's.
  void *foreign = std::malloc(12);
  ASSERT_NE(foreign, nullptr);
  heap_release(foreign, 12, 4);
  std::free(foreign);
  uint32_t local[3] = {};
  heap_release(local, sizeof local, 4);
  EXPECT_EQ(heap::stats().violations, 4u);
  EXPECT_EQ(heap::stats().releases, 1u);
  EXPECT_EQ(heap::stats().outstanding_blocks, 1u);
  EXPECT_TRUE(holds(second, 12, 5));
  heap_release(second, 12, 4);
  heap::reset_counters();  // the violations above were the point of the test
}

TEST_P(HostHeapSmallBlocks, ThreadsAllocateResizeAndReleaseAtOnce) {
  constexpr int kThreads = 6;
  constexpr int kRounds = 20000;
  std::vector<std::thread> threads;
  std::vector<int> corrupted(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &corrupted] {
      struct Held {
        uint8_t *address;
        uint64_t size;
        uint64_t align;
      };
      std::vector<Held> held;
      uint64_t state = 0x9E3779B97F4A7C15u * (t + 1);
      for (int round = 0; round < kRounds; ++round) {
        state = state * 6364136223846793005u + 1442695040888963407u;
        const uint64_t draw = state >> 33;
        if (held.size() < 64 && (draw % 3 != 0 || held.empty())) {
          const uint64_t align = uint64_t{1} << (draw % 5);
          const uint64_t size = 1 + (draw >> 4) % 300;
          auto *block = static_cast<uint8_t *>(heap_allocate(size, align));
          if (block == nullptr) continue;
          fill(block, size, static_cast<uint8_t>(t));
          held.push_back({block, size, align});
          continue;
        }
        Held &chosen = held[(draw >> 8) % held.size()];
        if (!holds(chosen.address, chosen.size, static_cast<uint8_t>(t))) ++corrupted[t];
        if (draw % 2 == 0) {
          const uint64_t size = 1 + (draw >> 12) % 400;
          auto *moved =
              static_cast<uint8_t *>(heap_resize(chosen.address, chosen.size, chosen.align, size));
          if (moved == nullptr) continue;
          if (!holds(moved, std::min(size, chosen.size), static_cast<uint8_t>(t))) ++corrupted[t];
          fill(moved, size, static_cast<uint8_t>(t));
          chosen.address = moved;
          chosen.size = size;
        } else {
          heap_release(chosen.address, chosen.size, chosen.align);
          chosen = held.back();
          held.pop_back();
        }
      }
      for (const Held &h : held) {
        if (!holds(h.address, h.size, static_cast<uint8_t>(t))) ++corrupted[t];
        heap_release(h.address, h.size, h.align);
      }
    });
  }
  for (std::thread &thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(corrupted[t], 0) << "thread " << t;
  EXPECT_EQ(heap::stats().outstanding_bytes, 0);
}

INSTANTIATE_TEST_SUITE_P(Slabs, HostHeapSmallBlocks, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool> &info) {
                           return info.param ? "On" : "Off";
                         });

// The slabs on their own: a class packed at its size rounded to its alignment, every slot found
// with its size and alignment while live, and a released slot handed out again.
TEST(SmallBlockArenas, PackAClassExactlyAndReuseWhatIsReleased) {
  heap::SmallBlockArenas arenas;
  std::vector<uint8_t *> blocks;
  for (int i = 0; i < 1000; ++i)
    blocks.push_back(static_cast<uint8_t *>(arenas.allocate(12, 4, false)));
  ASSERT_NE(blocks.front(), nullptr);
  int neighbours = 0;
  for (size_t i = 1; i < blocks.size(); ++i) neighbours += blocks[i] - blocks[i - 1] == 12;
  EXPECT_EQ(neighbours, 999);
  const heap::SmallSlot slot = arenas.find(blocks[500]);
  EXPECT_TRUE(slot.in_arena && slot.live);
  EXPECT_EQ(slot.size, 12u);
  EXPECT_EQ(slot.align, 4u);
  EXPECT_FALSE(arenas.find(blocks[500] + 4).live);
  EXPECT_FALSE(arenas.find(blocks.back() + 12).live);  // not handed out yet
  int outside = 0;
  EXPECT_FALSE(arenas.find(&outside).in_arena);

  // A 10-byte block has a class of its own beside the 12-byte one, though it takes 12 bytes too.
  void *ten = arenas.allocate(10, 4, false);
  EXPECT_EQ(arenas.find(ten).size, 10u);

  arenas.release(blocks[500]);
  EXPECT_FALSE(arenas.find(blocks[500]).live);
  EXPECT_EQ(arenas.allocate(12, 4, false), blocks[500]);
}

}  // namespace
