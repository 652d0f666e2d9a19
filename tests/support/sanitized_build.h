// Whether this test binary, and so the orvel and plug-ins built beside it, carry
// AddressSanitizer. Its shadow memory is reserved address space, so any limit on a process's
// address space (orvel's --memory-limit) leaves a sanitized call no room to load the plug-in.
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

// The reason a test that sets an address-space limit gives when it skips in such a build.
inline constexpr const char *kNoAddressLimitUnderSanitizer =
    "an address-space limit leaves a sanitized call no room: its shadow memory counts against it";

}  // namespace orvel_test
