// Settlement of the per-thread fuel and signature charges into the exported globals. These two
// functions are the only ones the metering pass leaves uninstrumented.
#include "metering/fuel_runtime.h"

#include <cstdio>
#include <cstdlib>

extern "C" {

__attribute__((visibility("default"))) int64_t __fuel_remaining = 10000;
__attribute__((visibility("default"))) uint64_t __runtime_signature = DROVANE_SIGNATURE_SEED;

// The library's own references to the exported words, bound to its own definitions: every
// settlement reaches them without loading their address from the global offset table, and a
// definition of the same names elsewhere in the process cannot take their place.
extern int64_t drovane_fuel_remaining
    __attribute__((alias("__fuel_remaining"), visibility("hidden")));
extern uint64_t drovane_runtime_signature
    __attribute__((alias("__runtime_signature"), visibility("hidden")));

__thread int64_t __thread_local_fuel_used = 0;
__thread uint64_t __thread_local_runtime_signature = 0;

void __check_fuel(uint64_t amount) {
  int64_t left = static_cast<int64_t>(__atomic_sub_fetch(
      reinterpret_cast<uint64_t *>(&drovane_fuel_remaining), amount, __ATOMIC_RELAXED));
  if (left < 0) {
    std::printf("\nRuntime signature: %lu\n", static_cast<unsigned long>(__atomic_load_n(
                                                  &drovane_runtime_signature, __ATOMIC_RELAXED)));
    std::exit(87);
  }
}

void __commit_tls(void) {
  int64_t fuel = __thread_local_fuel_used;
  if (fuel > 0) {
    __check_fuel(static_cast<uint64_t>(fuel));
    __thread_local_fuel_used = 0;
  }
  uint64_t signature = __thread_local_runtime_signature;
  if (signature != 0) {
    __atomic_fetch_xor(&drovane_runtime_signature, signature, __ATOMIC_RELAXED);
    __thread_local_runtime_signature = 0;
  }
}

}  // extern "C"
