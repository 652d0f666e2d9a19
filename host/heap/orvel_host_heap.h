// The checking heap of our hosts (liborvel_host_heap.so): it serves the plug-in's heap entry
// points, checks every release and resize against what it handed out, counts calls and bytes,
// and can be told to fail the k-th allocation.
#pragma once

#include <cstdint>
#include <string>

namespace orvel::host_heap {

struct Stats {
  uint64_t allocations = 0;         // successful heap_allocate / heap_allocate_zeroed calls
  uint64_t resizes = 0;             // successful heap_resize calls
  uint64_t releases = 0;            // heap_release calls that matched a live block
  uint64_t failed_requests = 0;     // requests answered with null (injected failures)
  uint64_t outstanding_blocks = 0;  // blocks handed out and not released
  int64_t outstanding_bytes = 0;
  uint64_t violations = 0;  // releases or resizes that matched no live block exactly
};

// What heap_allocation_failed does: end the process with kAllocationFailedStatus, or throw
// std::bad_alloc through the caller.
enum class FailureMode { exit_process, throw_exception };
inline constexpr int kAllocationFailedStatus = 86;

Stats stats();
// The text of the first violation seen since the last reset, empty when there was none.
std::string first_violation();
// Forgets the counters and the first violation (live blocks stay tracked).
void reset_counters();

// Makes the k-th allocating request from now (allocate, allocate_zeroed or resize; k ≥ 1)
// return null; 0 turns injection off. Only one request fails.
void fail_request(uint64_t k);
// Requests counted since the last fail_request or reset_counters, failed ones included.
uint64_t requests_seen();
void set_failure_mode(FailureMode mode);
// Called by heap_allocation_failed in exit_process mode just before the process ends, so that a
// host can still report what it sees (for example the plug-in's memory counters).
void set_before_exit(void (*hook)());
// Called by heap_allocation_failed in exit_process mode, before the before-exit hook, with the
// request that could not be served. The hook runs with the heap exhausted: it must not allocate.
void set_allocation_failed_hook(void (*hook)(uint64_t size, uint64_t align));

}  // namespace orvel::host_heap
