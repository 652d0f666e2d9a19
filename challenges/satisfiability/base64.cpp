// Base64 encoding and strict decoding (RFC 4648, standard alphabet, padded).
#include "challenges/satisfiability/base64.h"

#include <array>
#include <cstdint>

namespace orvel_challenges::satisfiability {
namespace {

// Converts between bytes and base64 text by packing three bytes into a 24-bit group and cutting it
// into four 6-bit values, or the reverse. Encoding indexes the alphabet directly, and decoding
// uses the inverse table built from it at compile time, so the two directions can't disagree.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

constexpr std::array<int8_t, 256> make_decoding_table() {
  std::array<int8_t, 256> table{};
  // The value -1 marks characters outside the alphabet, '=' among them.
  for (auto &entry : table) entry = -1;
  for (int i = 0; i < 64; ++i)
    table[static_cast<unsigned char>(kAlphabet[i])] = static_cast<int8_t>(i);
  return table;
}

constexpr std::array<int8_t, 256> kDecoding = make_decoding_table();

}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string text;
  // Rounds up to whole groups: 4 bytes need (4 + 2) / 3 * 4 = 8 characters.
  text.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // The casts through unsigned char stop bytes above 0x7F from being sign-extended over the rest
    // of the group. "Man" gives 0x4D616E, cut into 19, 22, 5 and 46, which is "TWFu".
    const uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16 |
                           static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8 |
                           static_cast<unsigned char>(bytes[i + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) text += kAlphabet[(group >> shift) & 63];
  }
  const std::size_t rest = bytes.size() - i;
  if (rest != 0) {
    // Leftover bytes keep the high positions they have in a full group, so a lone "M" gives
    // "TQ==".
    uint32_t group = static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])) << 16;
    if (rest == 2) group |= static_cast<uint32_t>(static_cast<unsigned char>(bytes[i + 1])) << 8;
    text += kAlphabet[(group >> 18) & 63];
    text += kAlphabet[(group >> 12) & 63];
    text += rest == 2 ? kAlphabet[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string bytes;
  bytes.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int padding = 0;
    // Padding is recognised only at the end of the last group. An '=' elsewhere goes through the
    // table and is refused.
    if (last && text[i + 3] == '=') padding = text[i + 2] == '=' ? 2 : 1;
    uint32_t group = 0;
    for (int k = 0; k < 4; ++k) {
      int value = 0;
      if (k < 4 - padding) {
        value = kDecoding[static_cast<unsigned char>(text[i + k])];
        if (value < 0) return std::nullopt;
      }
      // Padded positions shift in zeros, which keeps the real bytes at the same shifts as in a
      // full group.
      group = group << 6 | static_cast<uint32_t>(value);
    }
    // Bits that no byte takes must be zero, so that every byte string has one text form.
    if ((padding == 1 && (group & 0xFF) != 0) || (padding == 2 && (group & 0xFFFF) != 0))
      return std::nullopt;
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) bytes += static_cast<char>(group >> 8);
    if (padding < 1) bytes += static_cast<char>(group);
  }
  return bytes;
}

}  // namespace orvel_challenges::satisfiability
