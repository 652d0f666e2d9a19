// gzip through zlib, xz and lzma through liblzma, bzip2 through libbz2, each driven as a stream:
// compressed pieces in, a buffer of output out, so that the memory a decoder takes is fixed and
// the limit on decompressed input bounds what a reader holds.
#include "host/formats/decompression.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "challenges/satisfiability/gzip_codec.h"

namespace orvel::formats {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Memory a decoder may take for its dictionary: xz -9 needs 65 MiB; a header that asks for
// more than this is refused rather than served.
constexpr uint64_t kDecoderMemoryLimit = uint64_t{512} << 20;

// The output buffer of a decoder, and the most input handed to a library in one step (zlib
// and libbz2 count in 32 bits).
constexpr std::size_t kOutputPiece = std::size_t{256} << 10;
// Fits the 32-bit avail_in fields; whatever lies beyond the step stays in the pending input for a
// later pass of the loop.
constexpr std::size_t kInputStep = std::size_t{1} << 30;

// The compressed bytes not yet handed to the library, refilled from the source; `ensure` gathers
// a few bytes across pieces where a signature must be seen whole.
class PendingInput {
 public:
  explicit PendingInput(CompressedPieces source) : source_(std::move(source)) {}

  // The bytes at hand, refilled when empty; empty only at the end of the data.
  std::string_view bytes() {
    if (in_.empty() && !ended_) {
      // An empty piece means the end of the data; ended_ then keeps the source from being called
      // again.
      in_ = source_();
      if (in_.empty()) ended_ = true;
    }
    return in_;
  }
  // count must not exceed the bytes at hand, so callers pass only what a library reports as taken,
  // or 1 after seeing a byte.
  void consume(std::size_t count) { in_.remove_prefix(count); }
  // This may fetch the next piece, so it tells a used-up piece from the end of the data.
  bool at_end() { return bytes().empty(); }

  // At least `count` bytes at hand unless the data ends first.
  std::string_view ensure(std::size_t count) {
    // The result may be longer than count, and is shorter only when the data has ended.
    if (bytes().size() >= count || ended_) return in_;
    // The rest is copied before the source is asked again, so the result does not depend on the
    // old piece staying in place. With count 2, a piece of 1 byte followed by one of 4096 gives
    // 4097 bytes in carry_.
    carry_.assign(in_);
    while (carry_.size() < count) {
      const std::string_view piece = source_();
      if (piece.empty()) {
        ended_ = true;
        break;
      }
      carry_.append(piece);
    }
    // From here in_ points into carry_, which must stay unchanged until these bytes are consumed
    // or the next ensure copies what is left of them.
    in_ = carry_;
    return in_;
  }

 private:
  CompressedPieces source_;
  std::string_view in_;
  std::string carry_;
  bool ended_ = false;
};

// Decodes a run of gzip members as one output. Each pass of next() offers the pending input to
// inflate, consumes what it took and returns what it produced; between_members_ sends the
// following pass through the check for another member.
class GzipDecoder final : public StreamDecoder {
 public:
  explicit GzipDecoder(CompressedPieces source) : input_(std::move(source)), out_(kOutputPiece) {
    // 15 selects the largest window, 32 KiB; adding 16 makes zlib expect a gzip header and trailer
    // rather than the zlib ones.
    if (inflateInit2(&stream_, 15 + 16) != Z_OK)
      throw DecompressionError("cannot start gzip decompression");
  }
  ~GzipDecoder() override { inflateEnd(&stream_); }

  std::string_view next() override {
    while (!done_) {
      if (between_members_) {
        // Zero bytes after the last member are tolerated; anything else must be another member.
        for (std::string_view in = input_.bytes(); !in.empty() && in[0] == '\0';
             in = input_.bytes())
          input_.consume(1);
        if (input_.at_end()) {
          done_ = true;
          break;
        }
        // The two signature bytes may be split across pieces, hence ensure rather than bytes.
        if (!sat::looks_like_gzip(input_.ensure(2)))
          throw DecompressionError("trailing data after the gzip stream");
        // Readies the same z_stream for a new member, keeping its gzip setting and allocations.
        if (inflateReset(&stream_) != Z_OK)
          throw DecompressionError("cannot restart gzip decompression");
        between_members_ = false;
      }
      const std::string_view in = input_.bytes();
      const std::size_t offered = std::min(in.size(), kInputStep);
      // zlib declares next_in without const but does not write to the input.
      stream_.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.data()));
      stream_.avail_in = static_cast<uInt>(offered);
      stream_.next_out = reinterpret_cast<Bytef *>(out_.data());
      stream_.avail_out = static_cast<uInt>(out_.size());
      const int status = inflate(&stream_, Z_NO_FLUSH);
      // avail_in now holds what inflate left over, so the difference is what it took. After the
      // end of a member the leftover bytes are the start of whatever follows.
      input_.consume(offered - stream_.avail_in);
      const std::size_t produced = out_.size() - stream_.avail_out;
      if (status == Z_STREAM_END) {
        // No return yet: this last call may also have produced output, which is handed out below
        // before the next member is looked for.
        between_members_ = true;
      } else if (status == Z_BUF_ERROR) {
        // Z_BUF_ERROR only says that no progress was possible, which more input can cure; it is
        // fatal just when there is none left.
        if (input_.at_end() && produced == 0)
          throw DecompressionError("truncated gzip data (the compressed stream ends early)");
      } else if (status != Z_OK) {
        throw DecompressionError(std::string("corrupt gzip data: ") +
                                 (stream_.msg != nullptr ? stream_.msg : "inflate failed"));
      } else if (produced == 0 && input_.at_end()) {
        throw DecompressionError("truncated gzip data (the compressed stream ends early)");
      }
      // An empty view tells the caller that the data is over, so a pass without output loops
      // instead of returning. The view points into out_ and is overwritten by the next call.
      if (produced != 0) return std::string_view(out_.data(), produced);
    }
    return {};
  }

 private:
  PendingInput input_;
  std::vector<char> out_;
  z_stream stream_{};
  bool between_members_ = false, done_ = false;
};

// Serves both forms of liblzma: they differ in the decoder started here and in what may follow the
// end of the stream, while next() is shared.
class LzmaDecoder final : public StreamDecoder {
 public:
  LzmaDecoder(CompressedPieces source, Compression compression)
      : input_(std::move(source)), out_(kOutputPiece), form_(compression_name(compression)) {
    // LZMA_CONCATENATED lets one xz decoder run through several streams in a row; the lzma form
    // gets a decoder for a single stream.
    const lzma_ret started =
        compression == Compression::xz
            ? lzma_stream_decoder(&stream_, kDecoderMemoryLimit, LZMA_CONCATENATED)
            : lzma_alone_decoder(&stream_, kDecoderMemoryLimit);
    if (started != LZMA_OK) throw DecompressionError("cannot start " + form_ + " decompression");
  }
  ~LzmaDecoder() override { lzma_end(&stream_); }

  std::string_view next() override {
    while (!done_) {
      const std::string_view in = input_.bytes();
      stream_.next_in = reinterpret_cast<const uint8_t *>(in.data());
      // liblzma counts input in size_t, so the piece needs no kInputStep cap.
      stream_.avail_in = in.size();
      stream_.next_out = reinterpret_cast<uint8_t *>(out_.data());
      stream_.avail_out = out_.size();
      // With LZMA_CONCATENATED the decoder reports LZMA_STREAM_END only once it is told
      // LZMA_FINISH, since another stream could still follow. Once the input is empty it stays so,
      // and every later call passes LZMA_FINISH again, as the library requires.
      const lzma_ret status = lzma_code(&stream_, in.empty() ? LZMA_FINISH : LZMA_RUN);
      input_.consume(in.size() - stream_.avail_in);
      const std::size_t produced = out_.size() - stream_.avail_out;
      switch (status) {
        case LZMA_OK:
          break;
        case LZMA_STREAM_END:
          // The lzma form has no container to say where it ends; what follows is not part of it.
          if (!input_.at_end())
            throw DecompressionError("trailing data after the " + form_ + " stream");
          // Output of this final call is still returned below; the loop condition ends things on
          // the call after.
          done_ = true;
          break;
        // liblzma reports this only on a second call in a row without progress, so the first one
        // passes as LZMA_OK and the loop simply tries again.
        case LZMA_BUF_ERROR:
          throw DecompressionError("truncated " + form_ +
                                   " data (the compressed stream ends early)");
        case LZMA_MEMLIMIT_ERROR:
          throw DecompressionError("the " + form_ + " data needs more than " +
                                   limit_text(kDecoderMemoryLimit) + " of memory to decompress");
        case LZMA_MEM_ERROR:
          throw DecompressionError("out of memory while decompressing " + form_ + " data");
        case LZMA_FORMAT_ERROR:
          throw DecompressionError("not " + form_ + " data");
        case LZMA_OPTIONS_ERROR:
          throw DecompressionError("unsupported " + form_ + " options");
        default:
          throw DecompressionError("corrupt " + form_ + " data");
      }
      if (produced != 0) return std::string_view(out_.data(), produced);
    }
    return {};
  }

 private:
  PendingInput input_;
  std::vector<char> out_;
  std::string form_;
  lzma_stream stream_ = LZMA_STREAM_INIT;
  bool done_ = false;
};

// "BZh", the block size digit, then the magic of a first block or of the end of an empty stream.
bool is_bzip2_start(std::string_view bytes) {
  // The length test comes first, so that the index and substr below stay inside the text.
  if (bytes.size() < 10 || bytes.substr(0, 3) != "BZh" || bytes[3] < '1' || bytes[3] > '9')
    return false;
  const std::string_view magic = bytes.substr(4, 6);
  return magic == "1AY&SY" || magic == "\x17\x72\x45\x38\x50\x90";
}

// One stream after another: pbzip2 and `cat` make files of several.
class Bzip2Decoder final : public StreamDecoder {
 public:
  explicit Bzip2Decoder(CompressedPieces source) : input_(std::move(source)), out_(kOutputPiece) {}
  ~Bzip2Decoder() override {
    // A finished stream was already released in next(), so only one still in progress is ended
    // here.
    if (open_) BZ2_bzDecompressEnd(&stream_);
  }

  std::string_view next() override {
    while (!done_) {
      // The first stream is opened here too, since open_ starts out false.
      if (!open_) {
        if (input_.at_end()) {
          done_ = true;
          break;
        }
        // Ten bytes are always there in a valid stream: even an empty one has 4 of header, 6 of
        // end magic and 4 of checksum.
        if (!is_bzip2_start(input_.ensure(10)))
          throw DecompressionError("trailing data after the bzip2 stream");
        // Clears the finished stream's fields; null allocator pointers make libbz2 use malloc and
        // free.
        stream_ = bz_stream{};
        if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK)
          throw DecompressionError("cannot start bzip2 decompression");
        open_ = true;
      }
      const std::string_view in = input_.bytes();
      const std::size_t offered = std::min(in.size(), kInputStep);
      stream_.next_in = const_cast<char *>(in.data());
      stream_.avail_in = static_cast<unsigned>(offered);
      stream_.next_out = out_.data();
      stream_.avail_out = static_cast<unsigned>(out_.size());
      const int status = BZ2_bzDecompress(&stream_);
      const std::size_t read = offered - stream_.avail_in;
      const std::size_t produced = out_.size() - stream_.avail_out;
      input_.consume(read);
      if (status == BZ_STREAM_END) {
        // libbz2 has no reset, so each stream gets its own init and end.
        BZ2_bzDecompressEnd(&stream_);
        open_ = false;
      } else if (status == BZ_DATA_ERROR || status == BZ_DATA_ERROR_MAGIC) {
        throw DecompressionError("corrupt bzip2 data");
      } else if (status == BZ_MEM_ERROR) {
        throw DecompressionError("out of memory while decompressing bzip2 data");
      } else if (status != BZ_OK) {
        throw DecompressionError("bzip2 decompression failed");
      } else if (read == 0 && produced == 0 && input_.at_end()) {
        throw DecompressionError("truncated bzip2 data (the compressed stream ends early)");
      }
      if (produced != 0) return std::string_view(out_.data(), produced);
    }
    return {};
  }

 private:
  PendingInput input_;
  std::vector<char> out_;
  bz_stream stream_{};
  bool open_ = false, done_ = false;
};

// Takes the last byte first, so byte 0 ends up lowest: 00 00 80 00 gives 0x800000, 8 MiB. At most
// 8 bytes fit the result.
uint64_t little_endian(std::string_view bytes) {
  uint64_t value = 0;
  for (std::size_t i = bytes.size(); i-- > 0;)
    value = value << 8 | static_cast<unsigned char>(bytes[i]);
  return value;
}

// The lzma form has no signature, so this judges whether the 13 header bytes are plausible: a
// properties byte below 225, a 4-byte dictionary size and an 8-byte uncompressed size.
bool looks_like_lzma(std::string_view bytes) {
  if (bytes.size() < 13 || static_cast<unsigned char>(bytes[0]) >= 9 * 5 * 5) return false;
  const uint64_t dictionary = little_endian(bytes.substr(1, 4));
  const uint64_t size = little_endian(bytes.substr(5, 8));
  // 2^n, or 2^n + 2^(n-1): one bit, or two neighbouring bits.
  const uint64_t top = dictionary == 0 ? 0 : uint64_t{1} << (63 - __builtin_clzll(dictionary));
  // For 12 MiB, top is 8 MiB and top + top / 2 matches; 10 MiB matches neither and is refused.
  const bool dictionary_ok = dictionary != 0 && (dictionary == top || dictionary == top + top / 2);
  // All ones stands for an unknown size; a stated one must be below 256 GiB.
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
  // Reached only by a value that none of the cases lists.
  return "unknown";
}

Compression compression_of(std::string_view bytes) {
  if (sat::looks_like_gzip(bytes)) return Compression::gzip;
  // The literal is split because \x would otherwise take the 7 as a further hex digit, and the
  // length is given because the signature ends in a zero byte. substr shortens itself on shorter
  // input, which then compares unequal.
  if (bytes.substr(0, 6) == std::string_view("\xFD"
                                             "7zXZ\0",
                                             6))
    return Compression::xz;
  if (is_bzip2_start(bytes)) return Compression::bzip2;
  // Last, because it is a guess from plausible values while the tests above look for fixed
  // signatures.
  if (looks_like_lzma(bytes)) return Compression::lzma;
  return Compression::none;
}

std::string limit_text(std::size_t bytes) {
  // 536870912 gives "512 MiB", 1500000 gives "1500000 bytes".
  if (bytes % (std::size_t{1} << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

std::unique_ptr<StreamDecoder> stream_decoder(Compression compression, CompressedPieces source) {
  switch (compression) {
    case Compression::gzip:
      return std::make_unique<GzipDecoder>(std::move(source));
    case Compression::xz:
    case Compression::lzma:
      return std::make_unique<LzmaDecoder>(std::move(source), compression);
    case Compression::bzip2:
      return std::make_unique<Bzip2Decoder>(std::move(source));
    case Compression::none:
      break;
  }
  throw DecompressionError("no decoder for uncompressed data");
}

std::string decompress(std::string_view bytes, Compression compression, std::size_t max_output) {
  if (compression == Compression::none) return std::string(bytes);
  bool given = false;
  const std::unique_ptr<StreamDecoder> decoder =
      stream_decoder(compression, [&]() -> std::string_view {
        // The whole input is one piece; the second call returns the empty view that marks the end.
        if (given) return {};
        given = true;
        return bytes;
      });
  std::string out;
  for (std::string_view piece = decoder->next(); !piece.empty(); piece = decoder->next()) {
    // out never grows past max_output, so the subtraction cannot wrap. With a limit of 100 and 90
    // bytes held, a piece of 10 fits and one of 11 throws before it is appended.
    if (piece.size() > max_output - out.size())
      throw DecompressionLimitError(std::string("the ") + compression_name(compression) +
                                    " data expands beyond " + limit_text(max_output) +
                                    ", the limit on decompressed input");
    out.append(piece);
  }
  return out;
}

}  // namespace orvel::formats
