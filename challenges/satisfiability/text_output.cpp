// Writing a TextOutput's bytes to a C stream.
#include "challenges/satisfiability/text_output.h"

#include <cerrno>
#include <cstring>

#include "challenges/satisfiability/challenge_error.h"

namespace orvel_challenges::satisfiability {

void FileSink::write(const char *data, std::size_t size) {
  if (std::fwrite(data, 1, size, file_) != size) {
    // Copied before the message is built, because the string allocations may change errno. A short
    // write that leaves errno at 0 is reported as plain "write failed".
    const int error = errno;
    throw ChallengeError("cannot write " + name_ + ": " +
                         (error != 0 ? std::strerror(error) : "write failed"));
  }
}

}  // namespace orvel_challenges::satisfiability
