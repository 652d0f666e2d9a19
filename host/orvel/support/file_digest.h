// SHA-256 of a file or of bytes in memory, as 64 lower-case hex digits: what a result line
// records to say which plug-in build produced it.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace orvel {

std::string sha256_hex(std::string_view bytes);

// The SHA-256 of the bytes that `write` hands to the sink it is given, piece by piece, so that a
// large text is hashed without being held whole.
using ByteSink = std::function<void(std::string_view)>;
std::string sha256_hex_of_written(const std::function<void(const ByteSink &)> &write);

// Throws std::runtime_error naming the file and the reason when it cannot be read.
std::string file_sha256_hex(const std::string &path);

}  // namespace orvel
