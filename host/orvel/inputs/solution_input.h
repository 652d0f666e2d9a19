// Reading an assignment in any of the forms a user has at hand: the "v" lines of a competition
// answer, MiniSat's result file, a Solution text form, a string of 0 and 1, or a SolutionData
// JSON object (also the output of orvel solve --format json).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace orvel {

// One byte 0 or 1 per variable. The literal forms ('v' lines, MiniSat's) may leave variables
// out: `named` then holds 1 for each variable they name and 0 for the rest, which have no value
// (neither of their literals is true). The other forms give every variable, and `named` is empty.
struct Assignment {
  std::vector<uint8_t> values;
  std::vector<uint8_t> named;
};

// `variable_count` is the challenge's n: the literal forms must not name a variable beyond it,
// must not give a variable both values and must end with 0. Throws UsageError naming `name`
// and the problem.
Assignment parse_assignment(const std::string &text, const std::string &name,
                            uint64_t variable_count);

}  // namespace orvel
