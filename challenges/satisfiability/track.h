// Track: the parameters from which generate_instance makes an instance, and its text form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace orvel_challenges::satisfiability {

struct Track {
  uint64_t variable_count = 0;         // n of the instance, copied into the Challenge
  uint32_t clause_ratio_permille = 0;  // clauses per 1000 variables

  friend bool operator==(const Track &, const Track &) = default;
};

// What a Track text reader expects; part of every shape mismatch it reports.
inline constexpr std::string_view kTrackExpectation = "a string of the form 'key=value,key=value'";

// Reads "variable_count=N,clause_ratio_permille=R" (keys in any order, each exactly once,
// values in decimal). Throws ChallengeError naming the problem: a shape mismatch, an unknown,
// repeated or missing key, or a value that is not a number of the field's range.
Track read_track(std::string_view text);

// The text form read_track reads: "variable_count=N,clause_ratio_permille=R".
std::string write_track(const Track &track);

}  // namespace orvel_challenges::satisfiability
