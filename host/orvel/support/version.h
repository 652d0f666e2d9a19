// orvel's version, from the project version in the top-level CMakeLists.txt.
#pragma once

namespace orvel {

inline constexpr const char *kOrvelVersion = ORVEL_VERSION;

}  // namespace orvel
