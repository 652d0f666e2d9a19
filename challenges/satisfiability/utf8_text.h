// Text that came from outside (an input's bytes, the plug-in's messages) made fit for JSON, a
// terminal and a message: valid UTF-8 passes unchanged, and every byte that is not part of a valid
// sequence is written as the four characters \xNN, so nothing is lost and nothing downstream can
// fail on it.
#pragma once

#include <string>
#include <string_view>

namespace orvel_challenges::satisfiability {

std::string escape_invalid_utf8(std::string_view text);

// The same, and control characters (below 0x20 and 0x7F) as \xNN too, so that binary input quoted
// in a message cannot move the cursor, ring the bell or end the line.
std::string escape_for_message(std::string_view text);

}  // namespace orvel_challenges::satisfiability
