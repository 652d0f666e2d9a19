// Failures of plug-in code: one exception type, raised after its report has been written.
#pragma once

#include <cstddef>

namespace drovane::platform {

// The one exception type of plug-in code. It owns no heap storage (the message lives in the
// object), so raising and catching it never goes through the host's heap.
class Failure {
 public:
  static constexpr std::size_t kMessageCapacity = 256;
  explicit Failure(const char *message) noexcept;
  const char *message() const noexcept { return message_; }

 private:
  char message_[kMessageCapacity];
};

// Writes "failure: <message>" as one line to standard error, then throws a Failure carrying the
// message. printf-style formatting; the message is cut at Failure::kMessageCapacity - 1 bytes.
[[noreturn]] void raise_failure(const char *format, ...) __attribute__((format(printf, 1, 2)));

// Writes the report of a failure that was not raised through raise_failure (a foreign
// exception caught at the boundary), so that every contained failure has exactly one report.
void report_foreign_failure(const char *what) noexcept;

}  // namespace drovane::platform
