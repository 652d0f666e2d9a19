// The --seed and --track arguments that name a generated instance, shared by orvel generate and
// orvel solve: one parser and one set of messages, as call_arguments.h is for the call options.
#pragma once

#include <string>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/track.h"

namespace orvel {

// The seed of a --seed argument (64 hexadecimal digits, byte 0 first); throws UsageError.
orvel_challenges::satisfiability::Seed seed_argument(const std::string &text);

// The track of a --track argument; throws UsageError.
orvel_challenges::satisfiability::Track track_argument(const std::string &text);

// The instance of `seed` and the track of the --track argument `track_text`. A track the
// generator cannot use (no variable to draw, a table beyond any size) is a bad argument
// (UsageError); running out of memory for a good one stays a failure (ChallengeMemoryError).
orvel_challenges::satisfiability::Challenge generated_instance(
    const orvel_challenges::satisfiability::Seed &seed, const std::string &track_text);

}  // namespace orvel
