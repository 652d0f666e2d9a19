// Reading a whole input (a file, or standard input for "-") into memory, decompressing it when
// its content is gzip data, whatever its name.
#pragma once

#include <string>
#include <string_view>

namespace orvel::formats {

// The name under which messages refer to `path`: "standard input" for "-".
std::string display_name(const std::string &path);

// The bytes of `path`, gunzipped when they start with the gzip magic bytes (concatenated gzip
// members are read one after another). Throws InputError naming the input on any failure.
std::string read_input(const std::string &path);

// A UTF-8 byte-order mark (EF BB BF) at the start: editors on some systems add it, and it is
// invisible in a message that quotes the first token, so readers name it instead.
bool starts_with_byte_order_mark(std::string_view text);
inline constexpr const char *kByteOrderMarkProblem =
    "the input starts with a UTF-8 byte-order mark (bytes EF BB BF); save it without one";

// The same for bytes already in memory; `name` is used in messages.
std::string decompress_if_gzip(std::string bytes, const std::string &name);

}  // namespace orvel::formats
