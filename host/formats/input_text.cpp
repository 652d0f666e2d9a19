// Inputs read in pieces of a fixed size with poll before every read of a pipe, FIFO or device,
// so that neither a large input nor one that never ends nor one that never speaks holds orvel
// beyond its limits.
#include "host/formats/input_text.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "host/formats/input_error.h"

namespace orvel::formats {

namespace {

// The size of one read() and of the buffer behind it: 1 MiB. It also sets the smallest first
// reservation in rest().
constexpr std::size_t kReadPiece = std::size_t{1} << 20;
// The bytes that tell every compression apart (the lzma header is the longest).
constexpr std::size_t kSignatureBytes = 13;
// Whole inputs are gathered in parts of this size and joined once, so that gathering never
// holds an input twice, as a doubling buffer would while it copies.
constexpr std::size_t kGatherPart = std::size_t{16} << 20;

// %g drops trailing zeros, so 10.0 prints as "10" and 2.5 as "2.5", where std::to_string would
// give "10.000000".
std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", seconds);
  return text;
}

[[noreturn]] void beyond_input_limit(const std::string &name, std::size_t limit) {
  throw InputLimitError(name + ": the input holds more than " + limit_text(limit) +
                        ", the limit on input");
}

}  // namespace

// substr clamps to the text's length, so a text of fewer than three bytes compares unequal instead
// of throwing.
bool starts_with_byte_order_mark(std::string_view text) {
  return text.substr(0, 3) == "\xEF\xBB\xBF";
}

// Since "-" means standard input, a file of that very name has to be given as "./-".
std::string display_name(const std::string &path) { return path == "-" ? "standard input" : path; }

InputReader::InputReader(const std::string &path, const InputLimits &limits)
    : name_(display_name(path)), limits_(limits) {
  if (path == "-") {
    fd_ = STDIN_FILENO;
  } else {
    // Non-blocking, so that opening a FIFO without a writer does not wait; reads wait in poll.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) fail_in(name_, std::string("cannot open: ") + std::strerror(errno));
    owns_fd_ = true;
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0) {
    // Saved first because close may overwrite errno. The descriptor is closed by hand here and
    // below, as a constructor that throws never reaches the destructor.
    const int error = errno;
    if (owns_fd_) ::close(fd_);
    fail_in(name_, std::string("cannot read: ") + std::strerror(error));
  }
  // Regular files and directories do not make a reader wait, so they skip poll; read() on a
  // directory then fails and is reported.
  waits_ = !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode);
  // Refuses an oversized file before reading any of it. Pipes and devices have no usable size
  // here, so next_raw() counts their bytes as they come.
  if (S_ISREG(info.st_mode) && static_cast<uint64_t>(info.st_size) > limits_.max_bytes) {
    if (owns_fd_) ::close(fd_);
    beyond_input_limit(name_, limits_.max_bytes);
  }
}

InputReader::InputReader(std::shared_ptr<const std::string> bytes, std::string name,
                         const InputLimits &limits)
    : name_(std::move(name)), limits_(limits), memory_(std::move(bytes)) {
  if (memory_->size() > limits_.max_bytes) beyond_input_limit(name_, limits_.max_bytes);
}

InputReader::~InputReader() {
  if (owns_fd_) ::close(fd_);
}

// Gives the bytes as stored, before any decompression, and an empty view at the end. In-memory
// input comes as one piece; otherwise the view points into raw_buffer_, which the next call
// overwrites.
std::string_view InputReader::next_raw() {
  if (memory_) {
    if (memory_given_) return {};
    memory_given_ = true;
    return *memory_;
  }
  using Clock = std::chrono::steady_clock;
  if (raw_buffer_.empty()) raw_buffer_.resize(kReadPiece);
  // One deadline, set at the first read, covers the whole input and is not renewed by arriving
  // data. With wait_seconds at 0 none is set, and poll waits without limit.
  if (!started_deadline_ && limits_.wait_seconds > 0) {
    started_deadline_ = true;
    deadline_ = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(limits_.wait_seconds));
  }
  for (;;) {
    if (waits_) {
      int wait = -1;
      if (started_deadline_) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
        // Past the deadline the wait is 0, so poll still accepts data that is already there. The
        // upper bound, about 12 days in milliseconds, keeps the value within an int.
        wait = static_cast<int>(std::clamp<int64_t>(left.count(), 0, 1 << 30));
      }
      pollfd poll_fd{fd_, POLLIN, 0};
      const int ready = ::poll(&poll_fd, 1, wait);
      if (ready < 0) {
        if (errno == EINTR) continue;
        fail_in(name_, std::string("cannot read: ") + std::strerror(errno));
      }
      if (ready == 0)
        fail_in(name_, "nothing came to read within " + seconds_text(limits_.wait_seconds) +
                           " s (the --timeout); is anything writing to it?");
    }
    const ssize_t got = ::read(fd_, raw_buffer_.data(), raw_buffer_.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      // A non-blocking descriptor had nothing ready: from here on poll waits before each read, so
      // the loop does not spin.
      if (errno == EAGAIN || errno == EWOULDBLOCK) {
        waits_ = true;
        continue;
      }
      fail_in(name_, std::string("cannot read: ") + std::strerror(errno));
    }
    if (got == 0) return {};
    raw_total_ += static_cast<std::size_t>(got);
    // Checked after the read, so an input of exactly max_bytes passes and one byte more fails.
    if (raw_total_ > limits_.max_bytes) beyond_input_limit(name_, limits_.max_bytes);
    return std::string_view(raw_buffer_.data(), static_cast<std::size_t>(got));
  }
}

void InputReader::start() {
  started_ = true;
  // A pipe may deliver a single byte at a time, so pieces are gathered until the signature can be
  // judged or the input ends. They are copied because next_raw() reuses its buffer.
  for (std::string_view piece = next_raw(); !piece.empty(); piece = next_raw()) {
    head_.append(piece);
    if (head_.size() >= kSignatureBytes) break;
  }
  compression_ = compression_of(head_);
  if (compression_ == Compression::none) return;
  // The decoder must see the bytes already taken into head_ before fresh ones. The lambda holds
  // `this`, so the reader must stay in place while the decoder is in use.
  decoder_ = stream_decoder(compression_, [this]() -> std::string_view {
    if (!head_given_) {
      head_given_ = true;
      return head_;
    }
    return next_raw();
  });
}

std::string_view InputReader::next_decoded() {
  if (!started_) start();
  if (compression_ == Compression::none) {
    if (!head_given_) {
      head_given_ = true;
      if (!head_.empty()) return head_;
    }
    return next_raw();
  }
  std::string_view piece;
  try {
    piece = decoder_->next();
  } catch (const DecompressionError &error) {
    fail_in(name_, error.what());
  }
  // Counts output, apart from raw_total_, which counts compressed bytes: a small input can pass
  // that check and still be stopped here.
  decoded_total_ += piece.size();
  if (decoded_total_ > limits_.max_bytes)
    throw InputLimitError(name_ + ": the " + compression_name(compression_) +
                          " data expands beyond " + limit_text(limits_.max_bytes) +
                          ", the limit on decompressed input");
  return piece;
}

// Must come before the first next(), which hands out peeked_ just once; bytes peeked later would
// not be returned by it. The result is shorter than `count` only when the input ends first.
std::string_view InputReader::peek(std::size_t count) {
  while (peeked_.size() < count) {
    const std::string_view piece = next_decoded();
    if (piece.empty()) break;
    peeked_.append(piece);
  }
  return std::string_view(peeked_).substr(0, count);
}

std::string_view InputReader::next() {
  std::string_view piece;
  if (!peek_given_) {
    peek_given_ = true;
    piece = peeked_;
  }
  if (piece.empty()) piece = next_decoded();
  // The watcher sees each piece as it is handed out, after decompression, so peeked bytes reach it
  // once and the empty end piece never does.
  if (watcher_ && !piece.empty()) watcher_(piece);
  return piece;
}

std::string InputReader::rest() {
  std::vector<std::string> parts(1);
  std::size_t total = 0;
  for (std::string_view piece = next(); !piece.empty(); piece = next()) {
    total += piece.size();
    while (!piece.empty()) {
      if (parts.back().size() == kGatherPart) parts.emplace_back();
      // Small inputs stay small: with 1 MiB pieces the first reservation is 2 MiB, and the third
      // piece no longer fits, so the reserve below goes straight to the full 16 MiB. A part
      // therefore grows at most in that one step.
      if (parts.back().capacity() < kGatherPart)
        parts.back().reserve(std::min(kGatherPart, std::max(piece.size(), kReadPiece) * 2));
      const std::size_t take = std::min(piece.size(), kGatherPart - parts.back().size());
      if (parts.back().capacity() < parts.back().size() + take) parts.back().reserve(kGatherPart);
      parts.back().append(piece.substr(0, take));
      piece.remove_prefix(take);
    }
  }
  if (parts.size() == 1) return std::move(parts.front());
  std::string whole;
  whole.reserve(total);
  for (std::string &part : parts) {
    whole.append(part);
    // Swapping with an empty string releases the part's memory at once, where clear() would keep
    // its capacity.
    std::string().swap(part);
  }
  return whole;
}

std::string read_input(const std::string &path, std::size_t max_decompressed) {
  // The 0 means no deadline: this waits as long as the writer takes.
  InputReader reader(path, InputLimits{max_decompressed, 0});
  return reader.rest();
}

std::string read_raw_input(const std::string &path, const InputLimits &limits) {
  InputReader reader(path, limits);
  std::string bytes;
  // Calls next_raw() directly, so compressed data comes back still compressed and only the limit
  // on raw bytes applies.
  for (std::string_view piece = reader.next_raw(); !piece.empty(); piece = reader.next_raw())
    bytes.append(piece);
  return bytes;
}

std::string decompress_if_compressed(std::string bytes, const std::string &name,
                                     std::size_t max_decompressed) {
  InputReader reader(std::make_shared<const std::string>(std::move(bytes)), name,
                     InputLimits{max_decompressed, 0});
  return reader.rest();
}

}  // namespace orvel::formats
