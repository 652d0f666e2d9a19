// The JSON text form of a SolutionData:
// {"solution": "<Solution text form>", "fuel_consumed": F, "runtime_signature": S,
//  "total_memory_usage": T, "max_memory_usage": M}.
#pragma once

#include <string>
#include <string_view>

#include "challenges/satisfiability/solution.h"

namespace orvel_challenges::satisfiability {

// What the SolutionData reader expects of the whole text and of an object key.
inline constexpr std::string_view kSolutionDataExpectation = "struct SolutionData";
inline constexpr std::string_view kSolutionDataFieldExpectation = "field identifier";

// Writes the form above on one line, fields in that order.
std::string write_solution_data_json(const SolutionData &data);

// Reads the form above: every field exactly once, in any order; fuel_consumed and
// runtime_signature unsigned 64-bit, the memory counters signed 64-bit, the solution in its own
// text form. Throws ChallengeError naming the problem and the expectation.
SolutionData read_solution_data_json(std::string_view text);

}  // namespace orvel_challenges::satisfiability
