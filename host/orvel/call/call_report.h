// How orvel describes the outcome of one isolated call to a person; shared by solve and bench so
// that both speak of a call the same way. Its one-word name, whether it is a fault and the exit
// status it gives are the Outcome's (outcome.h).
#pragma once

#include <string>

#include "challenges/satisfiability/challenge.h"
#include "host/orvel/call/call_outcome.h"
#include "host/orvel/call/outcome.h"

namespace orvel {

// One sentence for a person, naming the offending clause of a faulty report.
std::string describe_outcome(const CallOutcome &outcome,
                             const orvel_challenges::satisfiability::Challenge &challenge,
                             double timeout_seconds);

// The processes the call left running, ended with it: "63 processes ... : name, name, ...";
// empty when it left none.
std::string describe_leftovers(const CallOutcome &outcome);

}  // namespace orvel
