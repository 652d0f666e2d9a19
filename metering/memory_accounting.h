// The three exported memory counters and their updates, made inline just before each heap call.
#pragma once

#include <cstdint>

extern "C" {
extern int64_t __total_memory_usage;
extern int64_t __curr_memory_usage;
extern int64_t __max_memory_usage;
}

namespace drovane::metering {

// Keeps the larger of the stored maximum and `level`: one relaxed atomic signed maximum, which
// the code generator lowers to a compare-and-store loop. Being a single operation to the
// metering, it charges the same whether or not the maximum moves, so a call's fuel and signature
// do not depend on what earlier calls or other threads left in the counter.
inline void record_level(int64_t level) {
  __atomic_fetch_max(&__max_memory_usage, level, __ATOMIC_RELAXED);
}

// Before an allocation of `size` bytes. The maximum is taken with the level before the
// allocation, so an allocation's own peak shows only once a later request finds it still held.
inline void account_allocation(int64_t size) {
  int64_t before = __atomic_fetch_add(&__curr_memory_usage, size, __ATOMIC_RELAXED);
  __atomic_fetch_add(&__total_memory_usage, size, __ATOMIC_RELAXED);
  record_level(before);
}

// Before a resize by `delta` bytes (negative when shrinking); only growth adds to the total.
inline void account_resize(int64_t delta) {
  int64_t before = __atomic_fetch_add(&__curr_memory_usage, delta, __ATOMIC_RELAXED);
  __atomic_fetch_add(&__total_memory_usage, delta > 0 ? delta : 0, __ATOMIC_RELAXED);
  record_level(before);
}

// Before a release of `size` bytes.
inline void account_release(int64_t size) {
  __atomic_fetch_sub(&__curr_memory_usage, size, __ATOMIC_RELAXED);
}

}  // namespace drovane::metering
