// Counts with their noun in the right number: "1 clause", "2 clauses", "0 variables".
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

inline std::string counted(uint64_t count, const std::string &noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

}  // namespace orvel
