// The child's half of one isolated call: what runs in the forked process. It sets the limits on
// itself, calls the plug-in and forwards every report, the return or the state at exit as events
// (call_events.h) on a pipe. It takes no decision: the parent (isolated_call.h) checks every
// report and tells how the call ended.
#pragma once

#include <sys/types.h>

#include "challenges/satisfiability/challenge.h"
#include "host/loader/plugin_loader.h"
#include "host/orvel/call/call_settings.h"

namespace orvel {

// The child's number for the write end of the event pipe.
inline constexpr int kChildEventsFd = 3;
// The exit status of a child that could not make the call (its set-up event says why).
inline constexpr int kSetupFailedStatus = 70;

// The write ends of the child's three pipes, as the fork left them.
struct ChildPipeEnds {
  int events = -1;
  int standard_output = -1;
  int standard_error = -1;
};

// Runs in the forked child of `parent` and never returns: moves the pipes to standard output,
// standard error and kChildEventsFd, closes every other descriptor, sets the limits of
// `settings`, makes the call and ends the process.
[[noreturn]] void run_call_child(const Plugin &plugin, const CallSettings &settings,
                                 const orvel_challenges::satisfiability::Challenge &challenge,
                                 pid_t parent, ChildPipeEnds pipes);

}  // namespace orvel
