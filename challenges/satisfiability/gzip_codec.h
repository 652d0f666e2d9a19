// gzip compression of byte strings in memory (zlib), for the Solution text form and for
// compressed inputs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace orvel_challenges::satisfiability {

// What went wrong while decompressing, as a phrase ("truncated gzip data", ...).
class GzipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The data is sound so far but expands beyond the `max_output` of gzip_decompress.
class GzipLimitError : public GzipError {
 public:
  using GzipError::GzipError;
};

// True when `bytes` start with the two gzip magic bytes.
bool looks_like_gzip(std::string_view bytes);

// One gzip member of `bytes` at the default level. The header carries no name and no time, so
// equal input gives equal output.
std::string gzip_compress(std::string_view bytes);

// The concatenated content of one or more gzip members (as `cat a.gz b.gz` makes); zero bytes
// after the last member are tolerated. Output beyond `max_output` bytes is an error
// (GzipLimitError), so that a small hostile input cannot claim unbounded memory.
std::string gzip_decompress(std::string_view bytes, std::size_t max_output = SIZE_MAX);

}  // namespace orvel_challenges::satisfiability
