// The walls a plug-in's process puts up around itself before any of the plug-in's code runs:
// no capabilities, and a seccomp filter that refuses (with EPERM) the system calls by which it
// could reach into another process: ptrace, process_vm_readv and process_vm_writev,
// pidfd_send_signal and tkill, the system calls of another instruction set, and kill, tgkill
// and the signal queueing calls aimed at one of the protected targets. It also refuses SIGKILL
// from the call's processes to any process, itself included, and every change of a resource
// limit: a call ended by SIGKILL was then ended from outside it (orvel, the kernel at a limit
// orvel set, an operator), never by the plug-in dressing up its own end. Everything the process
// forks inherits both; neither can be undone.
#pragma once

#include <sys/types.h>

#include <vector>

namespace orvel {

// Targets that kill(2) and its kin may not be aimed at: process ids, -pgid for a group, -1 for
// every process the caller may signal.
struct SignalTargets {
  std::vector<pid_t> forbidden;
};

// Drops every capability (effective, permitted, inheritable, the bounding and ambient sets) and
// installs the filter. False when the kernel refused the filter.
bool wall_in_process(const SignalTargets &targets);

}  // namespace orvel
