// The heap entry points a production host gives the plug-in, over the C library's allocator,
// with no checking or bookkeeping of its own, so that benchmarks time the solver and not a
// checking heap. Large blocks get mappings with huge pages as in the host's heap
// (host/heap/huge_page_blocks.h, ORVEL_HOST_HEAP_HUGE_PAGES=0 turns them off); whether a block
// is one is told by its size, so the setting must not change while blocks are live.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "abi/plugin_abi.h"
#include "host/heap/huge_page_blocks.h"

namespace {

constexpr uint64_t kMallocAlignment = alignof(std::max_align_t);

using orvel::host_heap::map_huge_block;
using orvel::host_heap::release_huge_block;
using orvel::host_heap::wants_huge_block;

void *obtain(uint64_t size, uint64_t align) {
  if (wants_huge_block(size)) return map_huge_block(size, align);
  if (align <= kMallocAlignment) return std::malloc(size);
  void *address = nullptr;
  return posix_memalign(&address, align, size) == 0 ? address : nullptr;
}

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void *heap_allocate(uint64_t size, uint64_t align) {
  return obtain(size, align);
}

__attribute__((visibility("default"))) void *heap_allocate_zeroed(uint64_t size, uint64_t align) {
  if (wants_huge_block(size)) return map_huge_block(size, align);  // zero-filled already
  if (align <= kMallocAlignment) return std::calloc(1, size);
  void *address = obtain(size, align);
  if (address != nullptr) std::memset(address, 0, size);
  return address;
}

__attribute__((visibility("default"))) void *heap_resize(void *address, uint64_t old_size,
                                                         uint64_t align, uint64_t new_size) {
  const bool mapped = wants_huge_block(old_size);
  if (!mapped && !wants_huge_block(new_size) && align <= kMallocAlignment)
    return std::realloc(address, new_size);
  void *moved = obtain(new_size, align);
  if (moved == nullptr) return nullptr;
  std::memcpy(moved, address, old_size < new_size ? old_size : new_size);
  if (mapped)
    release_huge_block(address, old_size);
  else
    std::free(address);
  return moved;
}

__attribute__((visibility("default"))) void heap_release(void *address, uint64_t size, uint64_t) {
  if (wants_huge_block(size))
    release_huge_block(address, size);
  else
    std::free(address);
}

__attribute__((visibility("default"))) void heap_allocation_failed(uint64_t size, uint64_t align) {
  std::fprintf(stderr, "heap exhausted: %llu bytes, alignment %llu\n",
               static_cast<unsigned long long>(size), static_cast<unsigned long long>(align));
  std::exit(86);
}

}  // extern "C"
