// The text form of a Solution: base64 of the gzip compression of its binary serialization (an
// unsigned 64-bit little-endian entry count, then one byte 0 or 1 per entry).
#pragma once

#include <string>
#include <string_view>

#include "challenges/satisfiability/solution.h"

namespace orvel_challenges::satisfiability {

// What the Solution reader expects; part of every mismatch it reports. It names the three layers
// from the outside in.
inline constexpr std::string_view kSolutionExpectation =
    "base64 encoding of a gzip compression of a binary serialization of a Solution";

std::string write_solution_text(const Solution &solution);

// Reads the form above; surrounding whitespace is ignored. Throws ChallengeError naming the
// layer that does not match and the expectation.
Solution read_solution_text(std::string_view text);

// The binary serialization alone (the innermost layer).
std::string serialize_solution(const Solution &solution);

}  // namespace orvel_challenges::satisfiability
