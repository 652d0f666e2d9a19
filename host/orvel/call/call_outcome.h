// What the parent learnt of one call: how the child ended, the plug-in's globals as forwarded,
// and its own check of every report. Outcome (outcome.h) names the result in one word.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/loader/plugin_loader.h"
#include "host/orvel/support/child_process.h"
#include "host/orvel/support/process_containment.h"

namespace orvel {

// How the call ended.
enum class CallEnd {
  returned,        // entry_point returned, with success or with an error value
  fuel_exhausted,  // the plug-in ended the process with status 87
  out_of_memory,   // a request for memory was refused (the heap's handler, or the set-up)
  crashed,         // the child was ended by a signal
  timed_out,       // the call ran past the timeout and its process group was killed
  exited,          // the child ended with another status before the call returned
  setup_failed,    // the child could not make the call (its message says why)
  garbled_events,  // the event stream broke the protocol (a fault of the plug-in's process)
  killed,          // SIGKILL from outside orvel (an operator, the kernel's OOM killer)
  interrupted,     // orvel ended the call because the batch was interrupted
};

// The exit status with which the plug-in ends the process when its fuel runs out.
inline constexpr int kFuelExhaustedStatus = 87;

struct CallOutcome {
  CallEnd end = CallEnd::exited;
  bool entry_point_success = false;  // returned with 0
  std::string message;               // the error value's message, or why the setup failed
  int exit_status = -1;              // when the child exited
  int signal = 0;                    // when a signal ended it

  // The five globals after the call, or at the exit, as the plug-in's process forwarded them:
  // the plug-in's own figures, not orvel's measurements.
  bool have_globals = false;
  MeteringGlobals globals{};
  int64_t fuel_budget = 0;  // what orvel set (or found) in __fuel_remaining before the call
  std::optional<uint64_t> printed_signature;  // from the "Runtime signature: N" line
  // __fuel_remaining as read from the child's memory just before the timeout ended it: what a
  // killed call had settled by then, a lower bound of what it spent.
  std::optional<int64_t> fuel_remaining_at_kill;
  // The request the heap refused, when the call ran out of memory there.
  std::optional<uint64_t> failed_request_size;

  uint64_t reports = 0;
  // Report 1 is the plug-in's baseline (all false); every later report claims to solve the
  // challenge. A report of the wrong length, or a later one that leaves a clause unsatisfied,
  // is a fault of the plug-in. orvel checks each one itself, in the parent.
  std::optional<uint64_t> faulty_report;  // 1-based
  std::string fault;                      // what is wrong with it
  std::optional<uint64_t> faulty_clause;  // the clause it leaves unsatisfied (0-based)
  bool last_report_satisfies = false;
  std::vector<uint8_t> last_assignment;  // with keep_assignments

  std::string child_stdout;       // the last 64 KiB
  std::string child_stderr_tail;  // the last 4 KiB, unless forwarded (made valid UTF-8)
  double plugin_seconds = 0;      // inside entry_point, less the time of the host's callback
  double wall_seconds = 0;        // from the fork to the reaping of the child
  // What the kernel counted of the child and the descendants it waited for, once orvel reaped
  // it: measured outside the plug-in's reach.
  std::optional<ChildUsage> usage;
  // Timed out because the processor time the kernel counted reached --cpu-limit.
  bool cpu_limit_reached = false;

  // How the call's processes were held together, and the processes of the call still running
  // when its worker had ended: ended with the call, as every process of a call is.
  std::optional<Containment> containment;
  LeftoverProcesses leftovers;

  // The challenge counts as solved only when the call returned with success and its last report
  // satisfies every clause, with no faulty report on the way.
  bool solved() const {
    return end == CallEnd::returned && entry_point_success && last_report_satisfies &&
           !faulty_report;
  }
  // Fuel the call used: budget minus what is left (more than the budget when exhausted).
  uint64_t fuel_consumed() const {
    return static_cast<uint64_t>(fuel_budget) - static_cast<uint64_t>(globals.fuel_remaining);
  }
  // The signature the platform would take: the printed line when the fuel ran out.
  uint64_t runtime_signature() const {
    return printed_signature.value_or(globals.runtime_signature);
  }
};

}  // namespace orvel
