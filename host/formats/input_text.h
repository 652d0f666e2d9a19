// Reading a whole input (a file, or standard input for "-") into memory, decompressing it when
// its content is gzip data, whatever its name.
#pragma once

#include <string>

namespace orvel::formats {

// The name under which messages refer to `path`: "standard input" for "-".
std::string display_name(const std::string &path);

// The bytes of `path`, gunzipped when they start with the gzip magic bytes (concatenated gzip
// members are read one after another). Throws InputError naming the input on any failure.
std::string read_input(const std::string &path);

// The same for bytes already in memory; `name` is used in messages.
std::string decompress_if_gzip(std::string bytes, const std::string &name);

}  // namespace orvel::formats
