// Large heap blocks in mappings of their own, backed by transparent huge pages where the kernel
// allows it: one page-table entry then covers 2 MiB instead of 4 KiB, so that the scattered
// accesses of a large instance's arrays miss the translation cache far less often, and a block
// is faulted in 512 times less often. Zero-filled by the kernel, so a zeroed request writes
// nothing.
//
// On by default; the environment variable ORVEL_HOST_HEAP_HUGE_PAGES=0 turns it off for a
// process (every block then comes from the C library's allocator), as does a kernel whose
// transparent huge pages are "never".
#pragma once

#include <cstdint>

namespace orvel::host_heap {

// Requests of at least this many bytes get a mapping of their own.
inline constexpr uint64_t kHugePageThreshold = uint64_t{4} << 20;
inline constexpr uint64_t kHugePageSize = uint64_t{2} << 20;

// Whether large blocks are mapped with huge pages now (see above); a host may override it.
bool huge_pages_enabled();
void set_huge_pages_enabled(bool enabled);

// Whether a request of this size is served by map_huge_block while huge pages are enabled.
inline bool wants_huge_block(uint64_t size) {
  return size >= kHugePageThreshold && huge_pages_enabled();
}

// A zero-filled block aligned to at least the huge-page size (and to `align`), or null when no
// mapping can be had. Released with release_huge_block and the same size.
void *map_huge_block(uint64_t size, uint64_t align);
void release_huge_block(void *address, uint64_t size);

// A zero-filled private mapping of `length` bytes (a multiple of the page size) aligned to
// `alignment` (a power of two, at least the page size), with no advice given, or null.
void *map_aligned_region(uint64_t length, uint64_t alignment);

}  // namespace orvel::host_heap
