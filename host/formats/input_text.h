// Reading a whole input (a file, or standard input for "-") into memory, decompressing it when
// its content is gzip, xz, lzma or bzip2 data, whatever its name.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace orvel::formats {

// The name under which messages refer to `path`: "standard input" for "-".
std::string display_name(const std::string &path);

// The default limit on decompressed input: generous for the largest public instances, and a
// bound on what a small hostile file can make the reader hold.
inline constexpr std::size_t kDefaultDecompressedLimit = std::size_t{4096} << 20;

// The bytes of `path`, decompressed when their content is compressed (concatenated streams are
// read one after another). Throws InputError naming the input on any failure, InputLimitError
// when the decompressed bytes would exceed `max_decompressed`.
std::string read_input(const std::string &path,
                       std::size_t max_decompressed = kDefaultDecompressedLimit);

// A UTF-8 byte-order mark (EF BB BF) at the start: editors on some systems add it, and it is
// invisible in a message that quotes the first token, so readers name it instead.
bool starts_with_byte_order_mark(std::string_view text);
inline constexpr const char *kByteOrderMarkProblem =
    "the input starts with a UTF-8 byte-order mark (bytes EF BB BF); save it without one";

// The same for bytes already in memory; `name` is used in messages.
std::string decompress_if_compressed(std::string bytes, const std::string &name,
                                     std::size_t max_decompressed = kDefaultDecompressedLimit);

}  // namespace orvel::formats
