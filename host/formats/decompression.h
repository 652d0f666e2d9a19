// Compressed inputs, told apart by their content whatever the file's name: gzip, xz (the SAT
// competition's form), the older lzma form and bzip2, each decompressed as a stream (piece by
// piece through a buffer of fixed size) or in memory up to a limit.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel::formats {

enum class Compression { none, gzip, xz, lzma, bzip2 };

// "gzip", "xz", "lzma", "bzip2" ("none" for none), as messages name the data.
const char *compression_name(Compression compression);

// The form whose signature `bytes` start with. gzip, xz and bzip2 have magic bytes; the lzma
// form has only a header (a properties byte below 225, a dictionary size of 2^n or 2^n + 2^(n-1)
// bytes, an uncompressed size that is unknown or below 256 GiB) that no text file starts with.
Compression compression_of(std::string_view bytes);

// What went wrong, as a phrase ("truncated xz data", ...).
class DecompressionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The data expands beyond the limit given to decompress.
class DecompressionLimitError : public DecompressionError {
 public:
  using DecompressionError::DecompressionError;
};

// "N MiB" when `bytes` is a whole number of mebibytes, else "N bytes".
std::string limit_text(std::size_t bytes);

// Where a decoder takes its compressed bytes from: each call gives the next piece (valid until the
// next call), an empty one at the end of the data.
using CompressedPieces = std::function<std::string_view()>;

// A decoder pulled piece by piece: however long the data, it holds its own state and one buffer
// of output, so that what it takes does not grow with what it decodes.
class StreamDecoder {
 public:
  virtual ~StreamDecoder() = default;
  // The next piece of output (valid until the next call), empty at the end of the data. Throws
  // DecompressionError for data that is cut, corrupt or followed by something else.
  virtual std::string_view next() = 0;
};

// A decoder of `compression` (not none) over the pieces of `source`.
std::unique_ptr<StreamDecoder> stream_decoder(Compression compression, CompressedPieces source);

// The whole content of `bytes` in the given form (concatenated streams, as `cat a.xz b.xz`
// makes, are read one after another). More than `max_output` bytes of output is a
// DecompressionLimitError, so that a small hostile file cannot claim unbounded memory.
std::string decompress(std::string_view bytes, Compression compression, std::size_t max_output);

}  // namespace orvel::formats
