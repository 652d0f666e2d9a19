// SHA-256 of a file or of bytes in memory, as 64 lower-case hex digits: what a result line
// records to say which plug-in build produced it.
#pragma once

#include <string>
#include <string_view>

namespace orvel {

std::string sha256_hex(std::string_view bytes);

// Throws std::runtime_error naming the file and the reason when it cannot be read.
std::string file_sha256_hex(const std::string &path);

}  // namespace orvel
