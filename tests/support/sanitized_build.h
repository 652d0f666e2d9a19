// Whether this test binary, and so the orvel and plug-ins built beside it, carry
// AddressSanitizer, whose own memory would count in a figure of a process's memory.
#pragma once

namespace orvel_test {

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_TEST_SANITIZED 1
#endif
#endif

#if defined(ORVEL_TEST_SANITIZED)
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

}  // namespace orvel_test
