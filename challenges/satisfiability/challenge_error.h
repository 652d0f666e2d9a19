// The failure type of the host-side challenge code: generator failures and text-form mismatches.
#pragma once

#include <stdexcept>
#include <string>

namespace orvel_challenges::satisfiability {

// Raised by generate_instance, the text-form readers and the writers; what() is a complete
// message meant for the user.
class ChallengeError : public std::runtime_error {
 public:
  explicit ChallengeError(const std::string &message) : std::runtime_error(message) {}
};

// A challenge that is well formed but too big for this machine's memory: a failure of the run,
// where every other ChallengeError of generate_instance is a track that cannot be generated.
class ChallengeMemoryError : public ChallengeError {
 public:
  using ChallengeError::ChallengeError;
};

}  // namespace orvel_challenges::satisfiability
