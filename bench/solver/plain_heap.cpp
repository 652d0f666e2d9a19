// The heap entry points a production host gives the plug-in, with no checking or bookkeeping of
// its own, so that benchmarks time the solver and not a checking heap. Small blocks come from
// the host heap's slabs (host/heap/small_block_arenas.h, ORVEL_HOST_HEAP_SMALL_BLOCKS=0 turns
// them off), large blocks get mappings with huge pages as in the host's heap
// (host/heap/huge_page_blocks.h, ORVEL_HOST_HEAP_HUGE_PAGES=0 turns them off), and the rest
// come from the C library's allocator. Whether a block is a slab's is told by its address (and
// its size: no larger block is); whether it is a mapping of its own, by its size, so the
// huge-page setting must not change while blocks are live.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "abi/plugin_abi.h"
#include "host/heap/huge_page_blocks.h"
#include "host/heap/small_block_arenas.h"

namespace {

constexpr uint64_t kMallocAlignment = alignof(std::max_align_t);

using orvel::host_heap::map_huge_block;
using orvel::host_heap::release_huge_block;
using orvel::host_heap::SmallBlockArenas;
using orvel::host_heap::wants_huge_block;
using orvel::host_heap::wants_small_block;
using orvel::host_heap::within_small_block_bounds;

std::mutex small_blocks_mutex;

SmallBlockArenas &small_blocks() {
  static auto *arenas = new SmallBlockArenas;  // never destroyed: plug-ins may release during exit
  return *arenas;
}

void *small_block(uint64_t size, uint64_t align, bool zeroed) {
  std::lock_guard<std::mutex> lock(small_blocks_mutex);
  return small_blocks().allocate(size, align, zeroed);
}

// Whether a block of this size and alignment is a slab's, told by its address: blocks of a size
// or alignment beyond the slabs' never are.
bool is_small_block(void *address, uint64_t size, uint64_t align) {
  if (!within_small_block_bounds(size, align)) return false;
  std::lock_guard<std::mutex> lock(small_blocks_mutex);
  return small_blocks().contains(address);
}

// Gives the block back when it is a slab's; false when it is not.
bool release_small_block(void *address, uint64_t size, uint64_t align) {
  if (!within_small_block_bounds(size, align)) return false;
  std::lock_guard<std::mutex> lock(small_blocks_mutex);
  if (!small_blocks().contains(address)) return false;
  small_blocks().release(address);
  return true;
}

void *obtain_elsewhere(uint64_t size, uint64_t align) {
  if (wants_huge_block(size)) return map_huge_block(size, align);
  if (align <= kMallocAlignment) return std::malloc(size);
  void *address = nullptr;
  return posix_memalign(&address, align, size) == 0 ? address : nullptr;
}

void *obtain(uint64_t size, uint64_t align) {
  if (wants_small_block(size, align)) {
    if (void *address = small_block(size, align, false)) return address;
  }
  return obtain_elsewhere(size, align);
}

void release_elsewhere(void *address, uint64_t size) {
  if (wants_huge_block(size))
    release_huge_block(address, size);
  else
    std::free(address);
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *heap_allocate(uint64_t size, uint64_t align) {
  return obtain(size, align);
}

__attribute__((visibility("default"))) void *heap_allocate_zeroed(uint64_t size, uint64_t align) {
  if (wants_small_block(size, align)) {
    if (void *address = small_block(size, align, true)) return address;
  }
  if (wants_huge_block(size)) return map_huge_block(size, align);  // zero-filled already
  if (align <= kMallocAlignment) return std::calloc(1, size);
  void *address = obtain_elsewhere(size, align);
  if (address != nullptr) std::memset(address, 0, size);
  return address;
}

__attribute__((visibility("default"))) void *heap_resize(void *address, uint64_t old_size,
                                                         uint64_t align, uint64_t new_size) {
  const bool small = is_small_block(address, old_size, align);
  if (!small && !wants_small_block(new_size, align) && !wants_huge_block(old_size) &&
      !wants_huge_block(new_size) && align <= kMallocAlignment)
    return std::realloc(address, new_size);
  void *moved = obtain(new_size, align);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, address, old_size < new_size ? old_size : new_size);
  if (small)
    release_small_block(address, old_size, align);
  else
    release_elsewhere(address, old_size);
  return moved;
}

__attribute__((visibility("default"))) void heap_release(void *address, uint64_t size,
                                                         uint64_t align) {
  if (!release_small_block(address, size, align)) release_elsewhere(address, size);
}

__attribute__((visibility("default"))) void heap_allocation_failed(uint64_t size, uint64_t align) {
  std::fprintf(stderr, "heap exhausted: %llu bytes, alignment %llu\n",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(align));
  std::exit(86);
}

}  // extern "C"
