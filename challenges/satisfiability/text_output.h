// TextOutput: one buffered writer for big text forms, with integer formatting that never goes
// through iostreams.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace orvel_challenges::satisfiability {

// Where a TextOutput's bytes go when its buffer fills or is flushed.
class TextSink {
 public:
  virtual ~TextSink() = default;
  // Writes all of the bytes or throws ChallengeError.
  virtual void write(const char *data, std::size_t size) = 0;
};

// Writes to a C stream; a failed write throws ChallengeError naming `name` and the reason.
class FileSink final : public TextSink {
 public:
  FileSink(std::FILE *file, std::string name) : file_(file), name_(std::move(name)) {}
  void write(const char *data, std::size_t size) override;

 private:
  std::FILE *file_;
  std::string name_;
};

// Collects everything in a string (tests, small forms).
class StringSink final : public TextSink {
 public:
  void write(const char *data, std::size_t size) override { text_.append(data, size); }
  const std::string &text() const { return text_; }

 private:
  std::string text_;
};

class TextOutput {
 public:
  static constexpr std::size_t kBufferSize = 1 << 16;
  // Room for the longest piece put at once without a flush check: a 64-bit integer with sign.
  static constexpr std::size_t kLongestNumber = 24;

  explicit TextOutput(TextSink &sink) : sink_(sink), buffer_(kBufferSize) {}
  TextOutput(const TextOutput &) = delete;
  TextOutput &operator=(const TextOutput &) = delete;
  // Whatever is still buffered is not written on destruction: call flush(), which can fail.
  ~TextOutput() = default;

  void put(char c) {
    if (used_ == kBufferSize) flush_buffer();
    buffer_[used_++] = c;
  }

  void put(std::string_view text) {
    if (text.size() > kBufferSize - used_) {
      flush_buffer();
      if (text.size() > kBufferSize) {
        sink_.write(text.data(), text.size());
        return;
      }
    }
    text.copy(buffer_.data() + used_, text.size());
    used_ += text.size();
  }

  template <class Integer>
  void put_integer(Integer value) {
    static_assert(sizeof(Integer) <= 8);
    if (kBufferSize - used_ < kLongestNumber) flush_buffer();
    char *begin = buffer_.data() + used_;
    used_ += static_cast<std::size_t>(std::to_chars(begin, begin + kLongestNumber, value).ptr - begin);
  }

  // Hands everything buffered to the sink.
  void flush() { flush_buffer(); }

 private:
  void flush_buffer() {
    if (used_ != 0) sink_.write(buffer_.data(), used_);
    used_ = 0;
  }

  TextSink &sink_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace orvel_challenges::satisfiability
