// How the child makes one call of the plug-in: the budget it writes, the limits it sets on
// itself, and what the parent keeps of it. Both halves of a call read it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace orvel {

// How the child makes the call.
struct CallSettings {
  // Written to __fuel_remaining just before the call; no value keeps the plug-in's own budget.
  std::optional<int64_t> fuel;
  std::optional<std::string> hyperparameters;
  // Seconds after which the call's process group is killed; 0 for no limit.
  double timeout_seconds = 0;
  // Whole seconds of processor time after which the kernel ends the child (RLIMIT_CPU, with
  // SIGXCPU); 0 for no limit. The call then ends as timed out.
  uint64_t cpu_limit_seconds = 0;
  // The child's address-space limit in bytes; 0 for none. A plug-in that needs more sees its
  // allocation refused and ends as out of memory instead of straining the machine.
  uint64_t memory_limit_bytes = 0;
  // The processor the child is pinned to (sched_setaffinity) before the call; none: wherever
  // the kernel runs it.
  std::optional<unsigned> core;
  // Keep the last report's assignment (solve shows it; a batch only needs the verdicts).
  bool keep_assignments = true;
  // Pass the child's standard error through as it arrives instead of keeping its tail.
  bool forward_stderr = false;
};

}  // namespace orvel
