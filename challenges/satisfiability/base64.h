// Base64 with the standard alphabet and '=' padding, for the Solution text form.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace orvel_challenges::satisfiability {

std::string base64_encode(std::string_view bytes);

// The bytes of canonical padded base64 text; no value for any other character, a length that is
// not a multiple of four, misplaced padding or nonzero bits after the last full byte.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace orvel_challenges::satisfiability
