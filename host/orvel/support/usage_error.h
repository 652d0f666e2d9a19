// UsageError: a command-line argument that orvel cannot use (exit status 2).
#pragma once

#include <stdexcept>
#include <string>

namespace orvel {

inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

class UsageError : public std::runtime_error {
 public:
  explicit UsageError(const std::string &message) : std::runtime_error(message) {}
};

}  // namespace orvel
