// Small heap blocks packed in slabs of one exact size and alignment each, instead of one C library
// chunk per block: a 12-byte block with alignment 4 takes 12 bytes, not a 32-byte chunk, and the
// blocks of a large instance's clauses and lists lie densely on few pages (huge pages, where
// those are on), so that walking them misses the translation cache less often.
//
// Slabs of 64 KiB are cut from chunks of 2 MiB, mapped aligned to 2 MiB and marked for huge
// pages while huge pages are on (huge_page_blocks.h). Every slab keeps a bit per slot beside it,
// set while the slot is handed out: the bits find a free slot, so that a released slot is
// reused, and tell whether an address names a live block of which size and alignment, so that
// a checking heap needs no record per block. Nothing of the allocator's own lies in the slots,
// so a caller writing past a block or into a released one cannot corrupt what it hands out. A
// slab whose last block is released goes back to its chunk for any size; chunks stay mapped
// until the process ends.
//
// On by default; the environment variable ORVEL_HOST_HEAP_SMALL_BLOCKS=0 turns it off for a
// process (every block then comes from where it came before). Always off in a build with
// AddressSanitizer, whose own allocator must serve every block so that it sees overflows.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

namespace orvel::host_heap {

// The largest size and alignment served from slabs.
inline constexpr uint64_t kSmallBlockLimit = 1024;
inline constexpr uint64_t kSmallBlockMaxAlign = 64;
inline constexpr uint64_t kSlabSize = uint64_t{64} << 10;
inline constexpr uint64_t kArenaChunkSize = uint64_t{2} << 20;

// Whether this build can serve small blocks from slabs at all (not under AddressSanitizer).
bool small_blocks_available();
// Whether new small blocks come from slabs now (see above); a host may override it. Blocks
// already handed out stay where they are: the slabs tell their own blocks by address.
bool small_blocks_enabled();
void set_small_blocks_enabled(bool enabled);

// Whether a block of this size and alignment may lie in the slabs, whether they are on now or
// not: a block of a larger size or alignment never does.
inline bool within_small_block_bounds(uint64_t size, uint64_t align) {
  return size <= kSmallBlockLimit && align <= kSmallBlockMaxAlign;
}

// Whether a request of this size and alignment is served by SmallBlockArenas while enabled.
inline bool wants_small_block(uint64_t size, uint64_t align) {
  return size != 0 && within_small_block_bounds(size, align) && small_blocks_enabled();
}

// What an address is to the arenas.
struct SmallSlot {
  bool in_arena = false;  // it lies in one of the arenas' chunks
  bool live = false;      // it starts a slot that is handed out and not released
  uint64_t size = 0;      // that slot's size and alignment, when live
  uint64_t align = 0;
};

// The slabs of one heap. Not thread-safe: its owner serialises every call.
class SmallBlockArenas {
 public:
  SmallBlockArenas();
  ~SmallBlockArenas();
  SmallBlockArenas(const SmallBlockArenas &) = delete;
  SmallBlockArenas &operator=(const SmallBlockArenas &) = delete;

  // A block of exactly this size and alignment (size 1..kSmallBlockLimit, alignment a power of
  // two up to kSmallBlockMaxAlign), all zero when `zeroed`; null when no memory can be had.
  void *allocate(uint64_t size, uint64_t align, bool zeroed);
  SmallSlot find(const void *address) const;
  // Whether the address lies in one of the arenas' chunks (find's in_arena, for less).
  bool contains(const void *address) const;
  // Gives back a slot that find reported live.
  void release(const void *address);

 private:
  struct SizeClass;
  struct Slab;
  struct Chunk;

  SizeClass *size_class(uint64_t size, uint64_t align);
  Slab *take_slab(SizeClass &owner);
  void return_slab(Slab &slab);
  Slab *slab_at(uintptr_t address) const;

  std::vector<std::unique_ptr<SizeClass>> classes_;
  std::vector<std::unique_ptr<Chunk>> chunks_;
  // The chunks by address, a table of two levels indexed by the address's chunk number (its
  // bits 21 to 46): a lookup is two loads, with no hashing or search.
  std::vector<std::unique_ptr<Chunk *[]>> chunk_table_;
  std::vector<Chunk *> chunks_with_free_slabs_;
  mutable Slab *last_slab_ = nullptr;  // the slab slab_at found last
};

}  // namespace orvel::host_heap
