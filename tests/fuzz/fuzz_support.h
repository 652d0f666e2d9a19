// What every fuzz target shares: the plug-in linked into the fuzzer as a Plugin, the checks of a
// call's boundary contract, and findings reported so that libFuzzer keeps the input.
#pragma once

#include <cstdint>
#include <string>

#include "host/loader/plugin_loader.h"

namespace drovane::fuzz {

inline constexpr const char *kPanic = "Panic occurred calling solve_challenge";

// The plug-in objects linked into this binary, seen through the loader's interface.
const orvel::Plugin &linked_plugin();

// Prepares the process once: the host heap raises std::bad_alloc on a failed request (so a
// failure is contained instead of ending the fuzzer), and the fuel budget never runs out.
void initialise_host();

// Writes a finding to standard output (libFuzzer closes standard error, where the plug-in writes
// its failure reports) and aborts, which makes libFuzzer save the input.
[[noreturn]] void finding(const char *format, ...) __attribute__((format(printf, 1, 2)));

#define FUZZ_CHECK(condition, ...)                                                              \
  do {                                                                                          \
    if (!(condition)) ::drovane::fuzz::finding("check failed: " #condition "\n  " __VA_ARGS__); \
  } while (0)

// The host heap and the plug-in's current-memory counter as one call left them.
struct HeapMark {
  uint64_t outstanding_blocks;
  int64_t curr_memory_usage;
};
HeapMark mark_heap();

// Whether the heap refused the request it was told to fail since the mark.
bool injected_failure_happened();

// After a call: no heap violation since the mark, no block outstanding beyond the mark, and the
// current-memory counter moved by exactly `expected_curr_delta`; or, when an injected failure
// happened, by more than that (the refused request's size stays counted, and it is not zero).
void check_heap_after_call(const HeapMark &before, int64_t expected_curr_delta, const char *what);

}  // namespace drovane::fuzz
