// The per-thread pending charges and their settlement into the exported fuel and signature.
#pragma once

#include <cstdint>

extern "C" {
// Exported: the budget that settlements subtract from, and the fingerprint they fold into.
extern int64_t __fuel_remaining;
extern uint64_t __runtime_signature;

// The calling thread's charges not yet settled. Initial-exec TLS: one instruction per access,
// with no call to __tls_get_addr, which a per-block update could not afford.
extern __thread int64_t __thread_local_fuel_used
    __attribute__((tls_model("initial-exec"), visibility("hidden")));
extern __thread uint64_t __thread_local_runtime_signature
    __attribute__((tls_model("initial-exec"), visibility("hidden")));

// Settles the calling thread's pending charges: fuel first, then the signature. The metering
// pass calls it right before every return of every instrumented function.
__attribute__((visibility("hidden"))) void __commit_tls(void);

// Subtracts `amount` from the budget; prints the signature and exits with status 87 when the
// result is negative.
__attribute__((visibility("hidden"))) void __check_fuel(uint64_t amount);
}
