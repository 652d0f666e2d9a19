// Counts with their noun in the right number: "1 clause", "2 clauses", "0 variables".
#pragma once

#include <cstdint>
#include <string>

namespace orvel {

inline std::string counted(uint64_t count, const std::string &singular,
                           const std::string &plural = "") {
  return std::to_string(count) + " " +
         (count == 1       ? singular
          : plural.empty() ? singular + "s"
                           : plural);
}

}  // namespace orvel
