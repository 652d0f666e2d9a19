// A process of orvel's that runs untrusted code in a child of its own (the worker) and stays
// between it and orvel as its supervisor: it contains the worker and everything the worker
// starts (process_containment.h), walls the worker in (call_syscall_filter.h), ends the worker
// when orvel asks, ends and names every process left behind once the worker has ended, tells
// orvel what it found on a pipe of its own, and then ends exactly as the worker did (the same
// exit status or signal), so that orvel reads the worker's end from its own child.
//
// The worker cannot reach the supervisor: in a PID namespace it cannot name it, and as a
// subreaper's child the filter refuses signals aimed at it and at orvel. Neither process is
// dumpable, so the worker cannot read or write their memory through /proc.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/orvel/support/call_syscall_filter.h"
#include "host/orvel/support/process_containment.h"

namespace orvel {

// What the supervisor tells orvel after the worker's end.
struct ContainmentReport {
  std::optional<Containment> containment;  // no value: the supervisor said nothing (killed)
  LeftoverProcesses leftovers;
  std::optional<int64_t> value_at_stop;  // what the stop hook read, when orvel stopped the worker
  // A report of no leftovers when the supervisor said nothing.
  static ContainmentReport parse(const std::string &text);
  std::string encode() const;
};

struct SupervisorSetup {
  int stop_fd = -1;    // read end: readable or closed means "end the worker now"
  int report_fd = -1;  // write end: the ContainmentReport, encoded
  // The supervisor's copies of descriptors that only the worker uses; closed once it is forked.
  std::vector<int> worker_only_fds;
  // Runs in the supervisor when orvel asks to end the worker, just before it is killed; may read
  // a figure from the worker's memory.
  std::function<std::optional<int64_t>(pid_t worker)> at_stop;
};

// Runs in a forked child of orvel and never returns: contains the children, forks the worker
// (which runs `worker` with the signal targets its filter must refuse, and must end the process
// itself), supervises it to its end and ends as it did. Every descriptor but those of `setup`
// and worker_only_fds must be closed already.
[[noreturn]] void supervise_worker(const std::function<void(const SignalTargets &)> &worker,
                                   const SupervisorSetup &setup);

// Ends the calling process the way `wait_status` says a process ended: the same exit status, or
// the same signal (with no core file).
[[noreturn]] void end_as(int wait_status);

}  // namespace orvel
