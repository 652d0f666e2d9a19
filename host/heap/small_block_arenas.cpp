// Slabs of exact size classes for the small blocks of the host's heap.
#include "host/heap/small_block_arenas.h"

#include <sys/mman.h>

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <cstring>
#include <new>

#include "host/heap/huge_page_blocks.h"

#if defined(__SANITIZE_ADDRESS__)
#define ORVEL_SMALL_BLOCKS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_SMALL_BLOCKS_UNDER_ASAN 1
#endif
#endif

namespace orvel::host_heap {
namespace {

constexpr uint32_t kSlabsPerChunk = static_cast<uint32_t>(kArenaChunkSize / kSlabSize);
constexpr uint32_t kAlignmentsServed = 7;
// The chunk table covers the user half of a 48-bit address space; a mapping above it (which
// the kernel makes only when asked) is not used for chunks.
constexpr uint32_t kAddressBits = 47;
constexpr uint32_t kChunkBits = 21;
constexpr uint32_t kLeafBits = 13;
constexpr uint32_t kTopEntries = uint32_t{1} << (kAddressBits - kChunkBits - kLeafBits);
constexpr uint32_t kLeafEntries = uint32_t{1} << kLeafBits;
static_assert(uint64_t{1} << kChunkBits == kArenaChunkSize);  // 1, 2, 4, ..., kSmallBlockMaxAlign
static_assert(uint64_t{1} << (kAlignmentsServed - 1) == kSmallBlockMaxAlign);
static_assert(kSlabsPerChunk <= 32, "a chunk's free slabs are one 32-bit mask");
static_assert(kSlabSize % kSmallBlockMaxAlign == 0 && kSlabSize <= (uint64_t{1} << 32));

bool enabled_by_default() {
#ifdef ORVEL_SMALL_BLOCKS_UNDER_ASAN
  return false;
#else
  const char *setting = std::getenv("ORVEL_HOST_HEAP_SMALL_BLOCKS");
  return setting == nullptr || std::strcmp(setting, "0") != 0;
#endif
}

std::atomic<bool> &enabled() {
  static std::atomic<bool> value{enabled_by_default()};
  return value;
}

uint32_t log2_of(uint64_t power_of_two) {
  return static_cast<uint32_t>(__builtin_ctzll(power_of_two));
}

}  // namespace

bool small_blocks_available() {
#ifdef ORVEL_SMALL_BLOCKS_UNDER_ASAN
  return false;
#else
  return true;
#endif
}

bool small_blocks_enabled() { return enabled().load(std::memory_order_relaxed); }

void set_small_blocks_enabled(bool on) {
  enabled().store(on && small_blocks_available(), std::memory_order_relaxed);
}

struct SmallBlockArenas::SizeClass {
  uint64_t size;
  uint64_t align;
  uint32_t stride;  // the size rounded up to the alignment
  uint32_t slots_per_slab;
  // ⌊2^32 / stride⌋ + 1: (offset · reciprocal) >> 32 is ⌊offset / stride⌋ for every offset
  // within a slab (offset · stride < 2^32), without a division.
  uint64_t reciprocal;
  Slab *open = nullptr;  // the slabs with a free slot, most recently freed into first
};

struct SmallBlockArenas::Slab {
  uintptr_t base = 0;
  Chunk *chunk = nullptr;
  uint32_t index = 0;          // in its chunk
  SizeClass *owner = nullptr;  // null while the slab is free
  uint32_t live = 0;           // slots handed out
  uint32_t hint = 0;           // the word of `bits` where the search for a free slot starts
  bool listed = false;         // in owner->open
  Slab *previous = nullptr;
  Slab *next = nullptr;
  std::vector<uint64_t> bits;  // one per slot, set while handed out; the last word's spare bits set
};

struct SmallBlockArenas::Chunk {
  uintptr_t base = 0;
  uint32_t free_slabs = 0;  // a bit per slab that no size class owns
  Slab slabs[kSlabsPerChunk];
};

namespace {

template <typename Slab, typename SizeClass>
void link(SizeClass &owner, Slab &slab) {
  slab.previous = nullptr;
  slab.next = owner.open;
  if (owner.open != nullptr) owner.open->previous = &slab;
  owner.open = &slab;
  slab.listed = true;
}

template <typename Slab, typename SizeClass>
void unlink(SizeClass &owner, Slab &slab) {
  if (slab.previous != nullptr)
    slab.previous->next = slab.next;
  else
    owner.open = slab.next;
  if (slab.next != nullptr) slab.next->previous = slab.previous;
  slab.previous = slab.next = nullptr;
  slab.listed = false;
}

}  // namespace

// The tables are made with the first block, so that a heap that never serves one (slabs off, or
// a sanitizer's build, which can map nothing more once a call's memory limit is set) allocates
// nothing for them.
SmallBlockArenas::SmallBlockArenas() = default;

SmallBlockArenas::~SmallBlockArenas() {
  for (const auto &chunk : chunks_) munmap(reinterpret_cast<void *>(chunk->base), kArenaChunkSize);
}

SmallBlockArenas::SizeClass *SmallBlockArenas::size_class(uint64_t size, uint64_t align) {
  if (classes_.empty()) classes_.resize(kAlignmentsServed * kSmallBlockLimit);
  std::unique_ptr<SizeClass> &entry = classes_[log2_of(align) * kSmallBlockLimit + size - 1];
  if (entry == nullptr) {
    const auto stride = static_cast<uint32_t>((size + align - 1) & ~(align - 1));
    entry.reset(new SizeClass{size, align, stride, static_cast<uint32_t>(kSlabSize / stride),
                              (uint64_t{1} << 32) / stride + 1});
  }
  return entry.get();
}

// A free slab made the owner's, with every slot free; null when no chunk can be mapped.
SmallBlockArenas::Slab *SmallBlockArenas::take_slab(SizeClass &owner) {
  if (chunks_with_free_slabs_.empty()) {
    void *mapped = map_aligned_region(kArenaChunkSize, kArenaChunkSize);
    if (mapped == nullptr) return nullptr;
    if (huge_pages_enabled()) madvise(mapped, kArenaChunkSize, MADV_HUGEPAGE);
    const auto base = reinterpret_cast<uintptr_t>(mapped);
    const uint64_t number = base >> kChunkBits;
    if (base >> kAddressBits != 0) {
      munmap(mapped, kArenaChunkSize);
      return nullptr;
    }
    try {
      if (chunk_table_.empty()) chunk_table_.resize(kTopEntries);
      auto chunk = std::make_unique<Chunk>();
      chunk->base = base;
      chunk->free_slabs = kSlabsPerChunk == 32 ? ~uint32_t{0} : (uint32_t{1} << kSlabsPerChunk) - 1;
      for (uint32_t i = 0; i < kSlabsPerChunk; ++i) {
        chunk->slabs[i].base = base + i * kSlabSize;
        chunk->slabs[i].chunk = chunk.get();
        chunk->slabs[i].index = i;
      }
      std::unique_ptr<Chunk *[]> &leaf = chunk_table_[number >> kLeafBits];
      if (leaf == nullptr) leaf.reset(new Chunk *[kLeafEntries]());
      // Room for every chunk, so that return_slab can list a chunk without allocating.
      chunks_with_free_slabs_.reserve(chunks_.size() + 1);
      chunks_.push_back(std::move(chunk));
      leaf[number & (kLeafEntries - 1)] = chunks_.back().get();
      chunks_with_free_slabs_.push_back(chunks_.back().get());
    } catch (const std::bad_alloc &) {
      munmap(mapped, kArenaChunkSize);
      return nullptr;
    }
  }
  Chunk &chunk = *chunks_with_free_slabs_.back();
  const auto index = static_cast<uint32_t>(__builtin_ctz(chunk.free_slabs));
  Slab &slab = chunk.slabs[index];
  const uint32_t words = (owner.slots_per_slab + 63) / 64;
  try {
    slab.bits.assign(words, 0);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  if (const uint32_t spare = words * 64 - owner.slots_per_slab; spare > 0)
    slab.bits[words - 1] = ~uint64_t{0} << (64 - spare);
  chunk.free_slabs &= ~(uint32_t{1} << index);
  if (chunk.free_slabs == 0) chunks_with_free_slabs_.pop_back();
  slab.owner = &owner;
  slab.live = 0;
  slab.hint = 0;
  link(owner, slab);
  return &slab;
}

void SmallBlockArenas::return_slab(Slab &slab) {
  if (slab.listed) unlink(*slab.owner, slab);
  slab.owner = nullptr;
  Chunk &chunk = *slab.chunk;
  if (chunk.free_slabs == 0) chunks_with_free_slabs_.push_back(&chunk);  // never grows
  chunk.free_slabs |= uint32_t{1} << slab.index;
}

void *SmallBlockArenas::allocate(uint64_t size, uint64_t align, bool zeroed) {
  SizeClass *owner;
  try {
    owner = size_class(size, align);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  Slab *slab = owner->open;
  if (slab == nullptr && (slab = take_slab(*owner)) == nullptr) return nullptr;
  const auto words = static_cast<uint32_t>(slab->bits.size());
  uint32_t word = slab->hint;
  while (slab->bits[word] == ~uint64_t{0}) word = word + 1 == words ? 0 : word + 1;
  const auto bit = static_cast<uint32_t>(__builtin_ctzll(~slab->bits[word]));
  slab->bits[word] |= uint64_t{1} << bit;
  slab->hint = word;
  if (++slab->live == owner->slots_per_slab) unlink(*owner, *slab);
  void *address = reinterpret_cast<void *>(slab->base + uint64_t{word * 64 + bit} * owner->stride);
  if (zeroed) std::memset(address, 0, size);
  return address;
}

SmallBlockArenas::Slab *SmallBlockArenas::slab_at(uintptr_t address) const {
  // Blocks are mostly released (and asked about) in the order they were handed out, many in a
  // row from one slab: the last slab found answers those without the table's two loads. A slab
  // stays where it is as long as its chunk, and chunks stay mapped while the arenas live.
  static_assert(kArenaChunkSize % kSlabSize == 0, "slabs start at multiples of their size");
  const uintptr_t slab_base = address & ~uintptr_t{kSlabSize - 1};
  if (last_slab_ != nullptr && slab_base == last_slab_->base) return last_slab_;
  const uint64_t number = address >> kChunkBits;
  if (number >> (kAddressBits - kChunkBits) != 0 || chunk_table_.empty()) return nullptr;
  const std::unique_ptr<Chunk *[]> &leaf = chunk_table_[number >> kLeafBits];
  if (leaf == nullptr) return nullptr;
  Chunk *chunk = leaf[number & (kLeafEntries - 1)];
  if (chunk == nullptr) return nullptr;
  last_slab_ = &chunk->slabs[(address - chunk->base) / kSlabSize];
  assert(last_slab_->base == slab_base);
  return last_slab_;
}

bool SmallBlockArenas::contains(const void *address) const {
  return slab_at(reinterpret_cast<uintptr_t>(address)) != nullptr;
}

namespace {

template <typename SizeClass>
uint32_t slot_index(const SizeClass &owner, uint32_t offset) {
  return static_cast<uint32_t>(offset * owner.reciprocal >> 32);
}

}  // namespace

SmallSlot SmallBlockArenas::find(const void *address) const {
  SmallSlot slot;
  const auto at = reinterpret_cast<uintptr_t>(address);
  const Slab *slab = slab_at(at);
  if (slab == nullptr) return slot;
  slot.in_arena = true;
  if (slab->owner == nullptr) return slot;
  const auto offset = static_cast<uint32_t>(at - slab->base);
  const SizeClass &owner = *slab->owner;
  const uint32_t index = slot_index(owner, offset);
  if (index * owner.stride != offset || index >= owner.slots_per_slab) return slot;
  slot.live = (slab->bits[index / 64] >> (index % 64) & 1) != 0;
  if (slot.live) {
    slot.size = owner.size;
    slot.align = owner.align;
  }
  return slot;
}

void SmallBlockArenas::release(const void *address) {
  const auto at = reinterpret_cast<uintptr_t>(address);
  Slab &slab = *slab_at(at);
  SizeClass &owner = *slab.owner;
  const uint32_t index = slot_index(owner, static_cast<uint32_t>(at - slab.base));
  slab.bits[index / 64] &= ~(uint64_t{1} << (index % 64));
  slab.hint = index / 64;
  if (!slab.listed) link(owner, slab);
  // An empty slab goes back to its chunk for any size, unless it is its class's only open one:
  // a class that allocates and releases one block at a time would otherwise take a slab anew
  // each time.
  if (--slab.live == 0 && (owner.open != &slab || slab.next != nullptr)) return_slab(slab);
}

}  // namespace orvel::host_heap
