// Text from the plug-in's process (error messages, its standard error) made fit for JSON and a
// terminal, by the escaping of challenges/satisfiability/utf8_text.h.
#pragma once

#include <string>
#include <string_view>

#include "challenges/satisfiability/utf8_text.h"

namespace orvel {

inline std::string escape_invalid_utf8(std::string_view text) {
  return orvel_challenges::satisfiability::escape_invalid_utf8(text);
}

inline std::string escape_for_message(std::string_view text) {
  return orvel_challenges::satisfiability::escape_for_message(text);
}

}  // namespace orvel
