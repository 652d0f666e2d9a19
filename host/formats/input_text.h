// Reading an input (a file, a FIFO, a device, or standard input for "-") as a stream of
// decompressed pieces, decompressing it when its content is gzip, xz, lzma or bzip2 data,
// whatever its name. Every input is bounded: a regular file larger than the limit is refused
// before it is read, any other input once it has given more, and the decompressed bytes too.
#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "host/formats/decompression.h"

namespace orvel::formats {

// The name under which messages refer to `path`: "standard input" for "-".
std::string display_name(const std::string &path);

// The default limit on an input's bytes, before and after decompression: generous for the
// largest public instances, and a bound on what a small hostile file can make the reader hold.
inline constexpr std::size_t kDefaultDecompressedLimit = std::size_t{4096} << 20;

struct InputLimits {
  // The most bytes an input may hold, as read and as decompressed.
  std::size_t max_bytes = kDefaultDecompressedLimit;
  // The longest wait for more bytes from a pipe, a FIFO or a device, in seconds (0: no limit).
  double wait_seconds = 0;
};

// The decompressed bytes of one input, piece by piece. Throws InputError naming the input on any
// failure, InputLimitError when the input or its decompressed bytes exceed the limit.
class InputReader {
 public:
  // Opens `path` ("-" for standard input, which is read but not closed).
  InputReader(const std::string &path, const InputLimits &limits);
  // Reads bytes already in memory (as read from the input, maybe compressed); `name` is used in
  // messages.
  InputReader(std::shared_ptr<const std::string> bytes, std::string name,
              const InputLimits &limits);
  InputReader(const InputReader &) = delete;
  InputReader &operator=(const InputReader &) = delete;
  ~InputReader();

  const std::string &name() const { return name_; }

  // Up to `count` bytes from the start of the decompressed input (fewer when it is shorter),
  // without consuming them; valid until the next call. Only before the first next().
  std::string_view peek(std::size_t count);
  // The next piece of decompressed bytes (valid until the next call), empty at the end.
  std::string_view next();
  // Every remaining byte, in one string.
  std::string rest();
  // Hands every piece that next() (and so rest()) gives out to `watcher` as well: a second
  // reader of the decompressed bytes in the same pass, such as a digest.
  void watch(std::function<void(std::string_view)> watcher) { watcher_ = std::move(watcher); }

 private:
  friend std::string read_raw_input(const std::string &path, const InputLimits &limits);
  std::string_view next_raw();
  std::string_view next_decoded();
  void start();

  std::string name_;
  InputLimits limits_;
  int fd_ = -1;
  bool owns_fd_ = false, waits_ = false;
  std::shared_ptr<const std::string> memory_;
  bool memory_given_ = false;
  bool started_deadline_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  std::string raw_buffer_;
  std::size_t raw_total_ = 0, decoded_total_ = 0;
  bool started_ = false;
  Compression compression_ = Compression::none;
  std::string head_;  // the raw bytes read to tell the compression, handed out first
  bool head_given_ = false;
  std::unique_ptr<StreamDecoder> decoder_;
  std::string peeked_;  // decompressed bytes taken by peek, handed out first by next
  bool peek_given_ = false;
  std::function<void(std::string_view)> watcher_;
};

// The whole of `path`, decompressed, within `max_decompressed` bytes.
std::string read_input(const std::string &path,
                       std::size_t max_decompressed = kDefaultDecompressedLimit);

// The bytes of `path` as they are (not decompressed), within the limits: what a batch keeps of an
// input it cannot read twice.
std::string read_raw_input(const std::string &path, const InputLimits &limits);

// A UTF-8 byte-order mark (EF BB BF) at the start: editors on some systems add it, and it is
// invisible in a message that quotes the first token, so readers name it instead.
bool starts_with_byte_order_mark(std::string_view text);
inline constexpr const char *kByteOrderMarkProblem =
    "the input starts with a UTF-8 byte-order mark (bytes EF BB BF); save it without one";

// The same as read_input for bytes already in memory; `name` is used in messages.
std::string decompress_if_compressed(std::string bytes, const std::string &name,
                                     std::size_t max_decompressed = kDefaultDecompressedLimit);

}  // namespace orvel::formats
