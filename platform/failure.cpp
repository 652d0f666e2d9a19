// Raising failures: the report line on standard error, then the unwinding exception.
#include "platform/failure.h"

#include <unistd.h>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "metering/allocation_refusal.h"
#include "random/sampling_failure.h"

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

namespace drovane {

// The allocation layer and the sampling operations lie below this runtime and declare the one
// failure each raises under a name of its own. Both names are raise_failure itself (aliases of its
// symbol), not functions that call it: a function of its own would be metered and charge each
// such failure one block more than raising it directly does.
#define DROVANE_RAISE_FAILURE "_ZN7drovane8platform13raise_failureEPKcz"
void metering::raise_allocation_refusal(const char *format, ...)
    __attribute__((alias(DROVANE_RAISE_FAILURE)));
void random::raise_sampling_failure(const char *format, ...)
    __attribute__((alias(DROVANE_RAISE_FAILURE)));
#undef DROVANE_RAISE_FAILURE

}  // namespace drovane
