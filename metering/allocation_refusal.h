// The one failure the allocation layer raises itself: a request it refuses before the heap sees it.
#pragma once

namespace drovane::metering {

// Writes the failure's report and unwinds; printf-style message. The allocation layer lies below
// the plug-in's failure runtime, so it only declares this name: platform/failure.cpp defines it as
// that runtime's raise_failure under a second name.
[[noreturn]] void raise_allocation_refusal(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace drovane::metering
