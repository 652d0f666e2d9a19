// A UTF-8 validator after the Unicode standard's table of well-formed byte sequences (no
// overlong forms, no surrogates, nothing above U+10FFFF).
#include "challenges/satisfiability/utf8_text.h"

#include <cstdint>
#include <cstdio>

namespace orvel_challenges::satisfiability {
namespace {

// The length of the valid sequence starting at `at`, or 0 when the byte there starts none.
std::size_t valid_sequence(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(text[i]); };
  const uint8_t lead = byte(at);
  if (lead < 0x80) return 1;
  std::size_t length;
  uint8_t low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

std::string escaped(std::string_view text, bool controls) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    const bool control = controls && (lead < 0x20 || lead == 0x7F);
    const std::size_t length = control ? 0 : valid_sequence(text, at);
    if (length == 0) {
      char escaped[5];
      std::snprintf(escaped, sizeof escaped, "\\x%02X",
                    static_cast<unsigned>(static_cast<uint8_t>(text[at])));
      out += escaped;
      ++at;
    } else {
      out.append(text, at, length);
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string escape_invalid_utf8(std::string_view text) { return escaped(text, false); }

std::string escape_for_message(std::string_view text) { return escaped(text, true); }

}  // namespace orvel_challenges::satisfiability
