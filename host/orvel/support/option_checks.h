// Checks of number options whose messages say the allowed range in words: CLI11's own range
// checks print the bounds of a double in full, 310 digits for "0 or more".
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <CLI/CLI.hpp>

namespace orvel {

// A number of seconds, 0 or more and finite; `zero_means` says what 0 stands for.
inline CLI::Validator seconds_check(const std::string &zero_means) {
  return CLI::Validator(
      [zero_means](std::string &text) -> std::string {
        char *end = nullptr;
        const double value = std::strtod(text.c_str(), &end);
        if (text.empty() || *end != '\0' || !std::isfinite(value) || value < 0)
          return "'" + text + "': expected a number of seconds, 0 or more (0: " + zero_means +
                 "), such as 30";
        return "";
      },
      "NONNEGATIVE");
}

// A whole number from `least` to `most`.
inline CLI::Validator whole_number_check(uint64_t least, uint64_t most) {
  return CLI::Validator(
      [least, most](std::string &text) -> std::string {
        uint64_t value = 0;
        const char *end = text.data() + text.size();
        const auto [stop, error] = std::from_chars(text.data(), end, value);
        if (text.empty() || error != std::errc() || stop != end || value < least || value > most)
          return "'" + text + "': expected a whole number from " + std::to_string(least) + " to " +
                 std::to_string(most);
        return "";
      },
      std::to_string(least) + ".." + std::to_string(most));
}

}  // namespace orvel
