// Reading --seed and --track, with messages that name the argument as it was given.
#include "host/orvel/inputs/instance_arguments.h"

#include <optional>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/seed_text.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Long arguments are cut in messages so that one bad argument stays one readable line.
std::string shown(const std::string &text) {
  constexpr std::size_t kShown = 80;
  return "'" + (text.size() <= kShown ? text : text.substr(0, kShown) + "...") + "'";
}

}  // namespace

sat::Seed seed_argument(const std::string &text) {
  const std::optional<sat::Seed> seed = sat::seed_from_hex(text);
  if (!seed)
    throw UsageError("--seed " + shown(text) +
                     ": expected 64 hexadecimal digits (32 bytes, byte 0 first), got " +
                     std::to_string(text.size()) + " characters");
  return *seed;
}

sat::Track track_argument(const std::string &text) {
  try {
    return sat::read_track(text);
  } catch (const sat::ChallengeError &error) {
    throw UsageError(std::string("--track: ") + error.what());
  }
}

sat::Challenge generated_instance(const sat::Seed &seed, const std::string &track_text) {
  const sat::Track track = track_argument(track_text);
  try {
    return sat::Challenge::generate_instance(seed, track);
  } catch (const sat::ChallengeMemoryError &) {
    throw;
  } catch (const sat::ChallengeError &error) {
    throw UsageError("--track " + shown(track_text) + ": " + error.what());
  }
}

}  // namespace orvel
