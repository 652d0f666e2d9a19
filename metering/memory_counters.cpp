// The exported memory counters; their updates are inline at every heap call (memory_accounting.h).
#include "metering/memory_accounting.h"

extern "C" {
__attribute__((visibility("default"))) int64_t __total_memory_usage = 0;
__attribute__((visibility("default"))) int64_t __curr_memory_usage = 0;
__attribute__((visibility("default"))) int64_t __max_memory_usage = 0;
}
