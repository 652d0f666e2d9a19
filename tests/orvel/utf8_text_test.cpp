// Escaping of text that is not UTF-8: valid sequences pass, every other byte becomes \xNN.
#include "host/orvel/support/utf8_text.h"

#include <gtest/gtest.h>

namespace {

TEST(Utf8Text, InvalidBytesAreEscapedAndValidTextKept) {
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"plain ascii", "plain ascii"},
      {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      {"\xff", "\\xFF"},
      {"a\xc3", "a\\xC3"},                           // cut off
      {"\xc0\xaf", "\\xC0\\xAF"},                    // overlong
      {"\xed\xa0\x80", "\\xED\\xA0\\x80"},           // a surrogate
      {"\xf4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},  // above U+10FFFF
      {"\xe2\x82x", "\\xE2\\x82x"},
      {std::string("nul\0in", 6), std::string("nul\0in", 6)},
  };
  for (const Case &c : cases) EXPECT_EQ(orvel::escape_invalid_utf8(c.in), c.out) << c.in;
}

}  // namespace
