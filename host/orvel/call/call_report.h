// How orvel names and describes the outcome of one isolated call, and which exit status it
// gives; shared by solve and bench so that both speak of a call the same way.
#pragma once

#include <string>

#include "challenges/satisfiability/challenge.h"
#include "host/orvel/call/isolated_call.h"

namespace orvel {

// Exit statuses of orvel solve besides 0, kExitFailure (1) and kExitUsage (2).
inline constexpr int kExitPluginNotLoaded = 3;
inline constexpr int kExitFuelExhausted = 4;
inline constexpr int kExitTimedOut = 5;
inline constexpr int kExitOutOfMemory = 6;
// orvel solve --format competition: a satisfying assignment was found.
inline constexpr int kExitSatisfiable = 10;

// One word for the outcome: solved, unsolved, faulty_report, error_value, fuel_exhausted,
// out_of_memory, crashed, timed_out, exited, setup_failed, garbled_events, killed or
// interrupted.
std::string outcome_name(const CallOutcome &outcome);

// One sentence for a person, naming the offending clause of a faulty report.
std::string describe_outcome(const CallOutcome &outcome,
                             const orvel_challenges::satisfiability::Challenge &challenge,
                             double timeout_seconds);

// The exit status of orvel solve in the text and json formats: 0 when the call returned
// (solved or not), kExitFuelExhausted, kExitTimedOut, kExitOutOfMemory, or kExitFailure for
// every fault of the plug-in (and a child killed from outside).
int outcome_exit_status(const CallOutcome &outcome);

}  // namespace orvel
