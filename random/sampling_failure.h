// The one failure the sampling operations raise: a parameter no draw can be made with.
#pragma once

namespace drovane::random {

// Writes the failure's report and unwinds; printf-style message. The streams are linked into the
// host side too, so they only declare this name: the plug-in's failure runtime defines it
// (platform/failure.cpp), and a host that draws with a parameter that can be invalid would define
// its own.
[[noreturn]] void raise_sampling_failure(const char *format, ...)
    __attribute__((format(printf, 1, 2)));

}  // namespace drovane::random
