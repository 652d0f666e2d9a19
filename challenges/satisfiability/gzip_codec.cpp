// zlib's deflate and inflate with the gzip wrapper (window bits 15 + 16), driven in chunks that
// fit zlib's 32-bit counters.
#include "challenges/satisfiability/gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace orvel_challenges::satisfiability {
namespace {

// Compresses and expands gzip data held in memory. Both directions repeat the same step:
// Progress::point aims zlib at the next stretch of input and free output, one zlib call runs, and
// Progress::advance records how much was used. The output string is grown between steps and cut to
// the produced length at the end.
constexpr std::size_t kChunk = std::size_t{1} << 30;
constexpr int kGzipWindow = 15 + 16;

// How far a stream has got through its input and its output buffer. zlib counts in 32 bits, so
// each step hands it at most kChunk of either.
struct Progress {
  std::size_t consumed = 0, produced = 0;
  std::size_t in_window = 0, out_window = 0;

  // The addresses are worked out afresh for each step because resizing `out` may have moved its
  // storage.
  void point(z_stream &stream, std::string_view in, std::string &out) {
    in_window = std::min(in.size() - consumed, kChunk);
    out_window = std::min(out.size() - produced, kChunk);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data() + consumed));
    stream.avail_in = static_cast<uInt>(in_window);
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out_window);
  }
  void advance(const z_stream &stream) {
    // zlib leaves the unused part of each window in avail_in and avail_out, so the difference is
    // what this step took.
    consumed += in_window - stream.avail_in;
    produced += out_window - stream.avail_out;
  }
};

}  // namespace

bool looks_like_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::string gzip_compress(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8,
                   Z_DEFAULT_STRATEGY) != Z_OK)
    throw GzipError("cannot start gzip compression");
  // The bound covers at most one chunk of input; longer input relies on the doubling in the loop.
  std::string out(deflateBound(&stream, static_cast<uLong>(std::min(bytes.size(), kChunk))) + 64,
                  '\0');
  Progress progress;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (out.size() - progress.produced < 64) out.resize(out.size() * 2);
    progress.point(stream, bytes, out);
    // Once the window reaches the end of the input, it does so in every later step too, so
    // Z_FINISH is repeated until the stream ends, as zlib requires. Empty input finishes on the
    // first call.
    const bool last = progress.consumed + progress.in_window == bytes.size();
    status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
    progress.advance(stream);
    // Z_BUF_ERROR only means that this call could make no progress, so the loop goes on.
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      deflateEnd(&stream);
      throw GzipError("gzip compression failed");
    }
  }
  deflateEnd(&stream);
  out.resize(progress.produced);
  return out;
}

std::string gzip_decompress(std::string_view bytes, std::size_t max_output) {
  if (!looks_like_gzip(bytes)) throw GzipError("not gzip data (no gzip magic bytes)");
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindow) != Z_OK)
    throw GzipError("cannot start gzip decompression");
  auto fail = [&](const std::string &problem) {
    inflateEnd(&stream);
    throw GzipError(problem);
  };
  // Starts from a guess of four times the input: 100 bytes get 4496, unless max_output is smaller.
  std::string out(std::min(max_output, std::min(bytes.size(), kChunk) * 4 + 4096), '\0');
  Progress progress;
  // A reference, so that skipping zero bytes after a stream also moves the next input window.
  std::size_t &consumed = progress.consumed;
  for (;;) {
    if (progress.produced == out.size()) {
      if (out.size() >= max_output) {
        inflateEnd(&stream);
        throw GzipLimitError("gzip data expands beyond " + std::to_string(max_output) + " bytes");
      }
      out.resize(std::min(max_output, out.size() * 2));
    }
    progress.point(stream, bytes, out);
    const int status = inflate(&stream, Z_NO_FLUSH);
    progress.advance(stream);
    // A gzip file may hold several streams in a row. Zero padding is skipped, and a further stream
    // is appended to the same output, so max_output limits their sum.
    if (status == Z_STREAM_END) {
      while (consumed < bytes.size() && bytes[consumed] == '\0') ++consumed;
      if (consumed == bytes.size()) break;
      if (!looks_like_gzip(bytes.substr(consumed))) fail("trailing data after the gzip stream");
      if (inflateReset(&stream) != Z_OK) fail("cannot restart gzip decompression");
      continue;
    }
    // Being stuck with no input left but room in the output means the data was cut short. With a
    // full output, the loop grows it and tries again.
    if (status == Z_BUF_ERROR && consumed == bytes.size() && stream.avail_out != 0)
      fail("truncated gzip data (the compressed stream ends early)");
    if (status != Z_OK && status != Z_BUF_ERROR)
      fail(std::string("corrupt gzip data: ") +
           (stream.msg != nullptr ? stream.msg : "inflate failed"));
  }
  inflateEnd(&stream);
  out.resize(progress.produced);
  return out;
}

}  // namespace orvel_challenges::satisfiability
