// Seeds to and from hexadecimal text.
#include "challenges/satisfiability/seed_text.h"

namespace orvel_challenges::satisfiability {

namespace {

// Gives 0 to 15, so 'c' and 'C' both give 12. The value -1 marks any other character, and callers
// must test for it before combining digits.
int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string seed_to_hex(const Seed &seed) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(2 * seed.size(), '0');
  for (std::size_t i = 0; i < seed.size(); ++i) {
    // The upper four bits come first: byte 0x3A becomes "3a".
    text[2 * i] = kDigits[seed[i] >> 4];
    text[2 * i + 1] = kDigits[seed[i] & 0xF];
  }
  return text;
}

std::optional<Seed> seed_from_hex(std::string_view text) {
  Seed seed{};
  // Checking the length first keeps both digit indices below within the text.
  if (text.size() != 2 * seed.size()) return std::nullopt;
  for (std::size_t i = 0; i < seed.size(); ++i) {
    const int high = hex_digit_value(text[2 * i]);
    const int low = hex_digit_value(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    // For "3A" this is 3 << 4 | 10, which is 58.
    seed[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return seed;
}

}  // namespace orvel_challenges::satisfiability
