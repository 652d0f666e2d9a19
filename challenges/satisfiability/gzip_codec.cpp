// zlib's deflate and inflate with the gzip wrapper (window bits 15 + 16), driven in chunks that
// fit zlib's 32-bit counters.
#include "challenges/satisfiability/gzip_codec.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>

namespace orvel_challenges::satisfiability {
namespace {

constexpr std::size_t kChunk = std::size_t{1} << 30;
constexpr int kGzipWindow = 15 + 16;

}  // namespace

bool looks_like_gzip(std::string_view bytes) {
  return bytes.size() >= 2 && static_cast<unsigned char>(bytes[0]) == 0x1f &&
         static_cast<unsigned char>(bytes[1]) == 0x8b;
}

std::string gzip_compress(std::string_view bytes) {
  z_stream stream{};
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw GzipError("cannot start gzip compression");
  std::string out(deflateBound(&stream, static_cast<uLong>(std::min(bytes.size(), kChunk))) + 64, '\0');
  std::size_t produced = 0;
  std::size_t consumed = 0;
  int status = Z_OK;
  while (status != Z_STREAM_END) {
    if (out.size() - produced < 64) out.resize(out.size() * 2);
    const std::size_t in_chunk = std::min(bytes.size() - consumed, kChunk);
    const std::size_t out_chunk = std::min(out.size() - produced, kChunk);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + consumed));
    stream.avail_in = static_cast<uInt>(in_chunk);
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out_chunk);
    const bool last = consumed + in_chunk == bytes.size();
    status = deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
    consumed += in_chunk - stream.avail_in;
    produced += out_chunk - stream.avail_out;
    if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
      deflateEnd(&stream);
      throw GzipError("gzip compression failed");
    }
  }
  deflateEnd(&stream);
  out.resize(produced);
  return out;
}

std::string gzip_decompress(std::string_view bytes, std::size_t max_output) {
  if (!looks_like_gzip(bytes)) throw GzipError("not gzip data (no gzip magic bytes)");
  z_stream stream{};
  if (inflateInit2(&stream, kGzipWindow) != Z_OK) throw GzipError("cannot start gzip decompression");
  auto fail = [&](const std::string &problem) {
    inflateEnd(&stream);
    throw GzipError(problem);
  };
  std::string out(std::min(max_output, std::min(bytes.size(), kChunk) * 4 + 4096), '\0');
  std::size_t produced = 0;
  std::size_t consumed = 0;
  for (;;) {
    if (produced == out.size()) {
      if (out.size() >= max_output) fail("gzip data expands beyond " + std::to_string(max_output) + " bytes");
      out.resize(std::min(max_output, out.size() * 2));
    }
    const std::size_t in_chunk = std::min(bytes.size() - consumed, kChunk);
    const std::size_t out_chunk = std::min(out.size() - produced, kChunk);
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(bytes.data() + consumed));
    stream.avail_in = static_cast<uInt>(in_chunk);
    stream.next_out = reinterpret_cast<Bytef *>(out.data() + produced);
    stream.avail_out = static_cast<uInt>(out_chunk);
    const int status = inflate(&stream, Z_NO_FLUSH);
    consumed += in_chunk - stream.avail_in;
    produced += out_chunk - stream.avail_out;
    if (status == Z_STREAM_END) {
      while (consumed < bytes.size() && bytes[consumed] == '\0') ++consumed;
      if (consumed == bytes.size()) break;
      if (!looks_like_gzip(bytes.substr(consumed))) fail("trailing data after the gzip stream");
      if (inflateReset(&stream) != Z_OK) fail("cannot restart gzip decompression");
      continue;
    }
    if (status == Z_BUF_ERROR && consumed == bytes.size() && stream.avail_out != 0)
      fail("truncated gzip data (the compressed stream ends early)");
    if (status != Z_OK && status != Z_BUF_ERROR)
      fail(std::string("corrupt gzip data: ") + (stream.msg != nullptr ? stream.msg : "inflate failed"));
  }
  inflateEnd(&stream);
  out.resize(produced);
  return out;
}

}  // namespace orvel_challenges::satisfiability
