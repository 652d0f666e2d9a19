// The text form of a 32-byte seed: 64 hexadecimal digits, byte 0 first.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.h"

namespace orvel_challenges::satisfiability {

// 64 lowercase hexadecimal digits, two per byte, byte 0 first.
std::string seed_to_hex(const Seed &seed);

// Exactly 64 hexadecimal digits of either case; no value for anything else.
std::optional<Seed> seed_from_hex(std::string_view text);

}  // namespace orvel_challenges::satisfiability
