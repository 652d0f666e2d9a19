// The text form of Track: "variable_count=N,clause_ratio_permille=R".
#include <charconv>
#include <limits>
#include <optional>
#include <string>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/track.h"

namespace orvel_challenges::satisfiability {

namespace {

std::string quoted(std::string_view text) { return "'" + std::string(text) + "'"; }

// Each message quotes the whole track text and ends with the expected form. Being noreturn, it
// lets read_track use the parts it has checked without an else branch.
[[noreturn]] void shape_mismatch(std::string_view text, std::string_view detail) {
  throw ChallengeError("invalid track " + quoted(text) + ": " + std::string(detail) +
                       "; expected " + std::string(kTrackExpectation));
}

// Decimal digits only: no sign, no blanks, no base prefix, nothing after the number.
template <class Unsigned>
Unsigned parse_value(std::string_view key, std::string_view value) {
  Unsigned parsed = 0;
  const char *end = value.data() + value.size();
  // The empty check is needed because find_first_not_of also returns npos for an empty value, so
  // "variable_count=" would otherwise pass as digits.
  const bool digits_only =
      !value.empty() && value.find_first_not_of("0123456789") == std::string_view::npos;
  const auto [stop, error] = std::from_chars(value.data(), end, parsed, 10);
  // from_chars reports a value too large for Unsigned as an error instead of wrapping: for the
  // 32-bit ratio 4294967295 passes and 4294967296 throws.
  if (!digits_only || error != std::errc() || stop != end)
    throw ChallengeError("invalid track: the value " + quoted(value) + " of " + std::string(key) +
                         " is not an unsigned integer from 0 to " +
                         std::to_string(std::numeric_limits<Unsigned>::max()));
  return parsed;
}

}  // namespace

Track read_track(std::string_view text) {
  // Optionals tell a key not yet seen from one given as 0; both the repeat checks and the
  // missing-key checks rest on that.
  std::optional<uint64_t> variable_count;
  std::optional<uint32_t> clause_ratio_permille;
  if (text.empty()) shape_mismatch(text, "it is empty");
  std::size_t begin = 0;
  for (;;) {
    const std::size_t comma = text.find(',', begin);
    // For "a=1,b=2" the first pass has begin 0 and comma 3 and takes "a=1"; the second has begin
    // 4, finds no comma and takes the rest. A trailing comma leaves an empty last part, which
    // fails for want of '='.
    const std::string_view pair = text.substr(
        begin, comma == std::string_view::npos ? std::string_view::npos : comma - begin);
    // The split is at the first '=', so a further one stays in the value, where parse_value
    // refuses it.
    const std::size_t equals = pair.find('=');
    if (equals == std::string_view::npos)
      shape_mismatch(text, "the part " + quoted(pair) + " is not key=value");
    const std::string_view key = pair.substr(0, equals);
    const std::string_view value = pair.substr(equals + 1);
    if (key == "variable_count") {
      if (variable_count)
        throw ChallengeError("invalid track: the key variable_count is given twice");
      variable_count = parse_value<uint64_t>(key, value);
    } else if (key == "clause_ratio_permille") {
      if (clause_ratio_permille)
        throw ChallengeError("invalid track: the key clause_ratio_permille is given twice");
      clause_ratio_permille = parse_value<uint32_t>(key, value);
    } else {
      throw ChallengeError("invalid track: unknown key " + quoted(key) +
                           " (the keys are variable_count and clause_ratio_permille)");
    }
    if (comma == std::string_view::npos) break;
    begin = comma + 1;
  }
  if (!variable_count) throw ChallengeError("invalid track: the key variable_count is missing");
  if (!clause_ratio_permille)
    throw ChallengeError("invalid track: the key clause_ratio_permille is missing");
  return Track{*variable_count, *clause_ratio_permille};
}

// The numbers are plain decimal digits without sign or blanks, so read_track turns the result back
// into an equal Track.
std::string write_track(const Track &track) {
  return "variable_count=" + std::to_string(track.variable_count) +
         ",clause_ratio_permille=" + std::to_string(track.clause_ratio_permille);
}

}  // namespace orvel_challenges::satisfiability
