// gzip through zlib (the codec the Solution text form uses too), xz and lzma through liblzma,
// bzip2 through libbz2. Every decoder writes into one growing buffer that stops at the limit.
#include "host/formats/decompression.h"

#include <bzlib.h>
#include <lzma.h>

#include <algorithm>
#include <cassert>
#include <cstdint>

#include "challenges/satisfiability/gzip_codec.h"

namespace orvel::formats {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Memory a decoder may take for its dictionary: xz -9 needs 65 MiB; a header that asks for
// more than this is refused rather than served.
constexpr uint64_t kDecoderMemoryLimit = uint64_t{512} << 20;

std::string limit_text(std::size_t bytes) {
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

// The output of a decoder: grows by doubling, up to one byte beyond the limit, so that a
// stream of exactly the limit still reaches its end marker with room to spare and one byte
// more proves the limit exceeded.
class BoundedOutput {
 public:
  BoundedOutput(std::size_t input_size, std::size_t limit, Compression compression)
      : limit_(limit), compression_(compression) {
    const std::size_t ceiling = limit == SIZE_MAX ? limit : limit + 1;
    ceiling_ = ceiling;
    bytes_.resize(std::min(ceiling, std::min(input_size, std::size_t{1} << 30) * 4 + 4096));
  }

  // The free room, at most `most` bytes; never empty below the ceiling.
  char *room(std::size_t most, std::size_t &size) {
    if (used_ == bytes_.size()) {
      assert(bytes_.size() < ceiling_);
      bytes_.resize(bytes_.size() > ceiling_ / 2 ? ceiling_ : bytes_.size() * 2);
    }
    size = std::min(most, bytes_.size() - used_);
    return bytes_.data() + used_;
  }

  void produced(std::size_t count) {
    used_ += count;
    if (used_ > limit_)
      throw DecompressionLimitError(std::string("the ") + compression_name(compression_) +
                                    " data expands beyond " + limit_text(limit_) +
                                    ", the limit on decompressed input");
  }

  std::string take() {
    bytes_.resize(used_);
    return std::move(bytes_);
  }

 private:
  std::string bytes_;
  std::size_t used_ = 0;
  std::size_t limit_;
  std::size_t ceiling_ = 0;
  Compression compression_;
};

std::string xz_or_lzma(std::string_view bytes, Compression compression, std::size_t max_output) {
  const std::string form = compression_name(compression);
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret started =
      compression == Compression::xz
          ? lzma_stream_decoder(&stream, kDecoderMemoryLimit, LZMA_CONCATENATED)
          : lzma_alone_decoder(&stream, kDecoderMemoryLimit);
  if (started != LZMA_OK) throw DecompressionError("cannot start " + form + " decompression");
  struct End {
    lzma_stream &stream;
    ~End() { lzma_end(&stream); }
  } end{stream};
  stream.next_in = reinterpret_cast<const uint8_t *>(bytes.data());
  stream.avail_in = bytes.size();
  BoundedOutput out(bytes.size(), max_output, compression);
  for (;;) {
    std::size_t room = 0;
    stream.next_out = reinterpret_cast<uint8_t *>(out.room(SIZE_MAX, room));
    stream.avail_out = room;
    const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
    out.produced(room - stream.avail_out);
    switch (status) {
      case LZMA_OK:
        continue;
      case LZMA_STREAM_END:
        // The lzma form has no container to say where it ends; what follows is not part of it.
        if (stream.avail_in != 0)
          throw DecompressionError("trailing data after the " + form + " stream");
        return out.take();
      case LZMA_BUF_ERROR:
        throw DecompressionError("truncated " + form + " data (the compressed stream ends early)");
      case LZMA_MEMLIMIT_ERROR:
        throw DecompressionError("the " + form + " data needs more than " +
                                 limit_text(kDecoderMemoryLimit) + " of memory to decompress");
      case LZMA_MEM_ERROR:
        throw DecompressionError("out of memory while decompressing " + form + " data");
      case LZMA_FORMAT_ERROR:
        throw DecompressionError("not " + form + " data");
      case LZMA_OPTIONS_ERROR:
        throw DecompressionError("unsupported " + form + " options");
      default:
        throw DecompressionError("corrupt " + form + " data");
    }
  }
}

// "BZh", the block size digit, then the magic of a first block or of the end of an empty stream.
bool is_bzip2_start(std::string_view bytes) {
  if (bytes.size() < 10 || bytes.substr(0, 3) != "BZh" || bytes[3] < '1' || bytes[3] > '9')
    return false;
  const std::string_view magic = bytes.substr(4, 6);
  return magic == "1AY&SY" || magic == "\x17\x72\x45\x38\x50\x90";
}

std::string bzip2(std::string_view bytes, std::size_t max_output) {
  BoundedOutput out(bytes.size(), max_output, Compression::bzip2);
  constexpr std::size_t kChunk = std::size_t{1} << 30;  // libbz2 counts in unsigned int
  std::size_t consumed = 0;
  // One stream after another: pbzip2 and `cat` make files of several.
  while (consumed < bytes.size()) {
    if (!is_bzip2_start(bytes.substr(consumed)))
      throw DecompressionError("trailing data after the bzip2 stream");
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK)
      throw DecompressionError("cannot start bzip2 decompression");
    struct End {
      bz_stream &stream;
      ~End() { BZ2_bzDecompressEnd(&stream); }
    } end{stream};
    for (;;) {
      const std::size_t in_window = std::min(bytes.size() - consumed, kChunk);
      std::size_t room = 0;
      stream.next_out = out.room(kChunk, room);
      stream.avail_out = static_cast<unsigned>(room);
      stream.next_in = const_cast<char *>(bytes.data() + consumed);
      stream.avail_in = static_cast<unsigned>(in_window);
      const int status = BZ2_bzDecompress(&stream);
      const std::size_t read = in_window - stream.avail_in, written = room - stream.avail_out;
      consumed += read;
      out.produced(written);
      if (status == BZ_STREAM_END) break;
      if (status == BZ_DATA_ERROR || status == BZ_DATA_ERROR_MAGIC)
        throw DecompressionError("corrupt bzip2 data");
      if (status == BZ_MEM_ERROR)
        throw DecompressionError("out of memory while decompressing bzip2 data");
      if (status != BZ_OK) throw DecompressionError("bzip2 decompression failed");
      if (read == 0 && written == 0)
        throw DecompressionError("truncated bzip2 data (the compressed stream ends early)");
    }
  }
  return out.take();
}

uint64_t little_endian(std::string_view bytes) {
  uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

bool looks_like_lzma(std::string_view bytes) {
  if (bytes.size() < 13 || static_cast<unsigned char>(bytes[0]) >= 9 * 5 * 5) return false;
  const uint64_t dictionary = little_endian(bytes.substr(1, 4));
  const uint64_t size = little_endian(bytes.substr(5, 8));
  // 2^n, or 2^n + 2^(n-1): one bit, or two neighbouring bits.
  const uint64_t top = dictionary == 0 ? 0 : uint64_t{1} << (63 - __builtin_clzll(dictionary));
  const bool dictionary_ok = dictionary != 0 && (dictionary == top || dictionary == top + top / 2);
  return dictionary_ok && (size == UINT64_MAX || size < (uint64_t{1} << 38));
}

}  // namespace

const char *compression_name(Compression compression) {
  switch (compression) {
    case Compression::none:
      return "none";
    case Compression::gzip:
      return "gzip";
    case Compression::xz:
      return "xz";
    case Compression::lzma:
      return "lzma";
    case Compression::bzip2:
      return "bzip2";
  }
  return "unknown";
}

Compression compression_of(std::string_view bytes) {
  if (sat::looks_like_gzip(bytes)) return Compression::gzip;
  if (bytes.substr(0, 6) == std::string_view("\xFD"
                                             "7zXZ\0",
                                             6))
    return Compression::xz;
  if (is_bzip2_start(bytes)) return Compression::bzip2;
  if (looks_like_lzma(bytes)) return Compression::lzma;
  return Compression::none;
}

std::string decompress(std::string_view bytes, Compression compression, std::size_t max_output) {
  switch (compression) {
    case Compression::none:
      return std::string(bytes);
    case Compression::gzip:
      try {
        return sat::gzip_decompress(bytes, max_output);
      } catch (const sat::GzipLimitError &) {
        throw DecompressionLimitError("the gzip data expands beyond " + limit_text(max_output) +
                                      ", the limit on decompressed input");
      } catch (const sat::GzipError &error) {
        throw DecompressionError(error.what());
      }
    case Compression::xz:
    case Compression::lzma:
      return xz_or_lzma(bytes, compression, max_output);
    case Compression::bzip2:
      return bzip2(bytes, max_output);
  }
  return std::string(bytes);
}

}  // namespace orvel::formats
