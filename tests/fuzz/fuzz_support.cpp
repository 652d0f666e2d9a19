// The shared pieces of the fuzz targets.
#include "tests/fuzz/fuzz_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "host/heap/huge_page_blocks.h"
#include "host/heap/orvel_host_heap.h"
#include "metering/fuel_runtime.h"
#include "metering/memory_accounting.h"

extern "C" DrovaneErrorValue entry_point(const DrovaneChallenge *challenge,
                                         DrovaneSaveSolution save_solution,
                                         DrovaneHyperparameterText *hyperparameters);
extern "C" void help();

// Requests the sanitizers refuse instead of serving: a plug-in asked for a variable count in the
// billions must meet a heap that says no (and the heap's handler then raises), not a machine
// that runs out of memory. Well below libFuzzer's own malloc limit, which would count as a crash.
extern "C" const char *__asan_default_options() {
  return "allocator_may_return_null=1:max_allocation_size_mb=1024:detect_leaks=1";
}

namespace drovane::fuzz {

namespace heap = orvel::host_heap;

const orvel::Plugin &linked_plugin() {
  static const orvel::Plugin plugin = [] {
    orvel::Plugin p;
    p.entry_point = &entry_point;
    p.help = &help;
    p.fuel_remaining = &__fuel_remaining;
    p.runtime_signature = &__runtime_signature;
    p.total_memory_usage = &__total_memory_usage;
    p.curr_memory_usage = &__curr_memory_usage;
    p.max_memory_usage = &__max_memory_usage;
    return p;
  }();
  return plugin;
}

void initialise_host() {
  heap::set_failure_mode(heap::FailureMode::throw_exception);
  // Every block from the sanitizer's allocator, whose cap above is what says no: a large block
  // mapped on huge pages would be served, lazily, whatever its size.
  heap::set_huge_pages_enabled(false);
  __fuel_remaining = INT64_MAX / 2;
}

void finding(const char *format, ...) {
  va_list arguments;
  va_start(arguments, format);
  std::vfprintf(stdout, format, arguments);
  va_end(arguments);
  std::fputc('\n', stdout);
  std::fflush(stdout);
  std::abort();
}

HeapMark mark_heap() {
  heap::reset_counters();
  return {heap::stats().outstanding_blocks,
          __atomic_load_n(&__curr_memory_usage, __ATOMIC_RELAXED)};
}

bool injected_failure_happened() { return heap::stats().failed_requests > 0; }

void check_heap_after_call(const HeapMark &before, int64_t expected_curr_delta, const char *what) {
  heap::Stats after = heap::stats();
  FUZZ_CHECK(after.violations == 0, "%s: %s", what, heap::first_violation().c_str());
  FUZZ_CHECK(after.outstanding_blocks == before.outstanding_blocks,
             "%s: %lu blocks outstanding after the call", what,
             static_cast<unsigned long>(after.outstanding_blocks - before.outstanding_blocks));
  // The counter wraps on overflow (huge refused requests stay counted), so the difference does too.
  int64_t delta = static_cast<int64_t>(
      static_cast<uint64_t>(__atomic_load_n(&__curr_memory_usage, __ATOMIC_RELAXED)) -
      static_cast<uint64_t>(before.curr_memory_usage));
  if (after.failed_requests > 0) {
    FUZZ_CHECK(delta > expected_curr_delta,
               "%s: current memory moved by %ld after a refused request, expected more than %ld",
               what, static_cast<long>(delta), static_cast<long>(expected_curr_delta));
  } else {
    FUZZ_CHECK(delta == expected_curr_delta, "%s: current memory moved by %ld, expected %ld", what,
               static_cast<long>(delta), static_cast<long>(expected_curr_delta));
  }
}

}  // namespace drovane::fuzz
