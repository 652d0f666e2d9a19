// Text from the plug-in's process (error messages, its standard error) made fit for JSON and a
// terminal: valid UTF-8 passes unchanged, every byte that is not part of a valid sequence is
// written as the four characters \xNN, so nothing is lost and nothing downstream can fail on it.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

std::string escape_invalid_utf8(std::string_view text);

}  // namespace orvel
