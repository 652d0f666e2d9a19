// Reading an assignment in any of the forms a user has at hand: the "v" lines of a competition
// answer, a Solution text form, a string of 0 and 1, or a SolutionData JSON object (also the
// output of orvel solve --format json).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

// One byte 0 or 1 per variable. `variable_count` is the challenge's n: "v" lines must not name a
// variable beyond it, and the variables they do not name are false. Throws UsageError naming
// `name` and the problem.
std::vector<uint8_t> parse_assignment(const std::string &text, const std::string &name, uint64_t variable_count);

}  // namespace orvel
