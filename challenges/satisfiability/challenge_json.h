// The JSON text form of a Challenge:
// {"seed": "<64 lowercase hex digits>", "variable_count": N, "clauses": [[...], ...]}.
#pragma once

#include <string_view>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/text_output.h"

namespace orvel_challenges::satisfiability {

// What the Challenge reader expects of the whole text and of an object key.
inline constexpr std::string_view kChallengeExpectation = "struct Challenge";
inline constexpr std::string_view kFieldExpectation = "field identifier";

// Writes the form above with ", " and ": " separators and no trailing newline; clauses in the
// challenge's order, literals as stored.
void write_challenge_json(const Challenge &challenge, TextOutput &out);

// Reads the form above. The three fields must each appear exactly once, in any order; the seed
// is 64 hexadecimal digits, variable_count an unsigned 64-bit integer, every literal a signed
// 32-bit integer. Throws ChallengeError naming the problem and the expectation.
Challenge read_challenge_json(std::string_view text);

}  // namespace orvel_challenges::satisfiability
