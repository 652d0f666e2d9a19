// Raising failures: the report line on standard error, then the unwinding exception.
#include "platform/failure.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace drovane::platform {

Failure::Failure(const char *message) noexcept {
  std::size_t length = std::strlen(message);
  if (length >= kMessageCapacity) length = kMessageCapacity - 1;
  std::memcpy(message_, message, length);
  message_[length] = '\0';
}

namespace {

// One write(2) per report keeps the line whole when several threads fail at once.
void write_report(const char *message) noexcept {
  char line[Failure::kMessageCapacity + 16];
  int length = std::snprintf(line, sizeof line, "failure: %s\n", message);
  if (length < 0) return;
  if (static_cast<std::size_t>(length) >= sizeof line) {
    length = sizeof line - 1;
    line[length - 1] = '\n';
  }
  std::fflush(stderr);
  ssize_t ignored = ::write(STDERR_FILENO, line, static_cast<std::size_t>(length));
  (void)ignored;
}

}  // namespace

void raise_failure(const char *format, ...) {
  char message[Failure::kMessageCapacity];
  va_list arguments;
  va_start(arguments, format);
  std::vsnprintf(message, sizeof message, format, arguments);
  va_end(arguments);
  write_report(message);
  throw Failure(message);
}

void report_foreign_failure(const char *what) noexcept { write_report(what); }

}  // namespace drovane::platform
