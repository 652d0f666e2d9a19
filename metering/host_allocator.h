// The allocation layer: every byte the plug-in holds comes from the host's heap through here,
// with its exact size and alignment, and is counted just before the heap is called.
#pragma once

#include <cstdint>
#include <limits>

#include "abi/plugin_abi.h"
#include "metering/allocation_refusal.h"
#include "metering/memory_accounting.h"

namespace drovane::metering {

inline constexpr uint64_t kLargestSize = static_cast<uint64_t>(std::numeric_limits<int64_t>::max());

// Bytes for `count` elements of `element_size` bytes; a product that overflows or exceeds the
// largest signed 64-bit value is a "capacity overflow", raised before anything is counted.
inline uint64_t array_bytes(uint64_t count, uint64_t element_size) {
  uint64_t bytes;
  if (__builtin_mul_overflow(count, element_size, &bytes) || bytes > kLargestSize)
    raise_allocation_refusal("capacity overflow");
  return bytes;
}

// A request for 0 bytes never reaches the heap: it is answered with the alignment as address.
inline void *zero_size_address(uint64_t align) { return reinterpret_cast<void *>(align); }

// One allocation through `heap_entry` (heap_allocate or heap_allocate_zeroed), counted first.
inline void *allocate_through(void *(*heap_entry)(uint64_t, uint64_t), uint64_t size,
                              uint64_t align) {
  if (size > kLargestSize) raise_allocation_refusal("capacity overflow");
  if (size == 0) return zero_size_address(align);
  account_allocation(static_cast<int64_t>(size));
  void *address = heap_entry(size, align);
  if (address == nullptr) heap_allocation_failed(size, align);
  return address;
}

inline void *allocate(uint64_t size, uint64_t align) {
  return allocate_through(heap_allocate, size, align);
}

inline void *allocate_zeroed(uint64_t size, uint64_t align) {
  return allocate_through(heap_allocate_zeroed, size, align);
}

inline void release(void *address, uint64_t size, uint64_t align) {
  if (size == 0) return;
  account_release(static_cast<int64_t>(size));
  heap_release(address, size, align);
}

// Growth from 0 bytes is an allocation and shrinking to 0 a release; only a change between two
// non-zero sizes is passed to the heap as a resize.
inline void *resize(void *address, uint64_t old_size, uint64_t align, uint64_t new_size) {
  if (new_size > kLargestSize) raise_allocation_refusal("capacity overflow");
  if (old_size == 0) return allocate(new_size, align);
  if (new_size == 0) {
    release(address, old_size, align);
    return zero_size_address(align);
  }
  account_resize(static_cast<int64_t>(new_size - old_size));
  void *moved = heap_resize(address, old_size, align, new_size);
  if (moved == nullptr) heap_allocation_failed(new_size, align);
  return moved;
}

}  // namespace drovane::metering
