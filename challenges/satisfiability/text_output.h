// TextOutput: one buffered writer for big text forms, with integer formatting that never goes
// through iostreams.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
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
    used_ +=
        static_cast<std::size_t>(std::to_chars(begin, begin + kLongestNumber, value).ptr - begin);
  }

  // A signed 32-bit integer (a literal) in decimal, without branches on its sign or length:
  // literals of random sign and size defeat the branch predictor of a general formatter.
  void put_int32(int32_t value) {
    if (kBufferSize - used_ < kLongestNumber) flush_buffer();
    char *out = buffer_.data() + used_;
    *out = '-';
    out += value < 0;
    const uint32_t magnitude =
        value < 0 ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    used_ = static_cast<std::size_t>(write_decimal(out, magnitude) - buffer_.data());
  }

  // Hands everything buffered to the sink.
  void flush() { flush_buffer(); }

 private:
  // Writes the digits of u at out and returns the end. Always stores ten bytes: the caller
  // leaves room for them.
  static char *write_decimal(char *out, uint32_t u) {
    static constexpr char kDigitPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    static constexpr uint32_t kPowersOfTen[10] = {1,      10,      100,      1000,      10000,
                                                  100000, 1000000, 10000000, 100000000, 1000000000};
    // The ten digits, then ten bytes of padding so that the fixed ten-byte copy below stays
    // inside the array whatever the length.
    char digits[20] = {};
    uint32_t rest = u;
    for (int pair = 4; pair >= 0; --pair) {
      const uint32_t quotient = rest / 100;
      std::memcpy(digits + 2 * pair, kDigitPairs + 2 * (rest - 100 * quotient), 2);
      rest = quotient;
    }
    // floor(log10(2^bits)) from the bit length, then one comparison: the digit count, 1 for 0.
    const unsigned bits = 32 - static_cast<unsigned>(__builtin_clz(u | 1));
    const unsigned guess = (bits * 1233) >> 12;
    const unsigned length = guess + (u >= kPowersOfTen[guess]) + (u == 0);
    std::memcpy(out, digits + 10 - length, 10);
    return out + length;
  }

  void flush_buffer() {
    if (used_ != 0) sink_.write(buffer_.data(), used_);
    used_ = 0;
  }

  TextSink &sink_;
  std::vector<char> buffer_;
  std::size_t used_ = 0;
};

}  // namespace orvel_challenges::satisfiability
