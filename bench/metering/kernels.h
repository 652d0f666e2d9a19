// Two kernels of the shapes the metering meets in the plug-in, compiled twice from kernels.cpp:
// into namespace bench_metered with the metering pass, into bench_unmetered without it.
#pragma once

#include <cstdint>

// What the call-heavy kernel calls outside itself, as the plug-in calls the host's heap.
extern "C" void *bench_obtain(uint64_t bytes);
extern "C" void bench_return(void *address);

#define DROVANE_DECLARE_KERNELS(space)                                                         \
  namespace space {                                                                            \
  /* `steps` steps of about twenty small blocks each over `counters` (a power of two of     */ \
  /* bytes): a draw, three candidate slots, a choice among them, byte counter updates.      */ \
  uint64_t flip_shaped_loop(uint8_t *counters, uint64_t size, uint64_t steps, uint64_t seed);  \
  /* For each of `clause_count` clauses of `width` literals: obtain room, keep the literals */ \
  /* that are neither fixed nor repeated (a metered helper, not inlined), return the room.  */ \
  uint64_t call_heavy_path(const int32_t *literals, uint64_t clause_count, uint64_t width,     \
                           const uint8_t *fixed);                                              \
  }

DROVANE_DECLARE_KERNELS(bench_metered)
DROVANE_DECLARE_KERNELS(bench_unmetered)
