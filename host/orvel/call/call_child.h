// The child's half of one isolated call: what runs in the forked process. That process is the
// call's supervisor (contained_process.h); the plug-in is loaded and called only in the worker it
// forks, never in orvel's process. The worker sets the limits on itself, loads the plug-in from
// the file orvel opened, calls it and forwards every report, the return or the state at exit as
// events (call_events.h) on a pipe. It takes no decision: the parent (isolated_call.h) checks
// every report and tells how the call ended.
#pragma once

#include <sys/types.h>

#include "challenges/satisfiability/challenge.h"
#include "host/loader/plugin_file.h"
#include "host/orvel/call/call_settings.h"

namespace orvel {

// The child's number for the write end of the event pipe.
inline constexpr int kChildEventsFd = 3;
// The exit status of a child that could not make the call (its set-up event says why).
inline constexpr int kSetupFailedStatus = 70;

// The child's ends of its pipes, as the fork left them.
struct ChildPipeEnds {
  int events = -1;  // write ends of the worker's three pipes
  int standard_output = -1;
  int standard_error = -1;
  int stop = -1;    // read end: orvel closes the other end to end the call now
  int report = -1;  // write end: the supervisor's ContainmentReport
};

// Runs in the forked child of `parent` and never returns. Keeps only the pipes, becomes the
// call's supervisor and forks the worker, which moves its pipes to standard output, standard
// error and kChildEventsFd, walls itself in, sets the limits of `settings`, loads the plug-in
// from `plugin`'s open file, makes the call with the budget of settings.fuel and ends the
// process. The supervisor ends as the worker did.
[[noreturn]] void run_call_child(const PluginFile &plugin, const CallSettings &settings,
                                 const orvel_challenges::satisfiability::Challenge &challenge,
                                 pid_t parent, ChildPipeEnds pipes);

}  // namespace orvel
