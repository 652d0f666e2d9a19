// The one error type of orvel's input readers: a message that already names the input (file or
// standard input), the line when there is one, and the problem.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace orvel::formats {

class InputError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A compressed input that expands beyond the limit on decompressed input.
class InputLimitError : public InputError {
 public:
  using InputError::InputError;
};

// "NAME:LINE: problem", the form compilers use, so that editors can jump to the place.
[[noreturn]] inline void fail_at(const std::string &name, uint64_t line,
                                 const std::string &problem) {
  throw InputError(name + ":" + std::to_string(line) + ": " + problem);
}

[[noreturn]] inline void fail_in(const std::string &name, const std::string &problem) {
  throw InputError(name + ": " + problem);
}

}  // namespace orvel::formats
