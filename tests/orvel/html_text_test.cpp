// The escaping of text from result lines in the HTML report: nothing a line holds becomes
// markup, and the data element reads back as the same JSON.
#include "host/orvel/report/html_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(HtmlText, EscapesEveryCharacterThatMarkupReads) {
  const struct {
    std::string text, escaped;
  } cases[] = {
      {"uf250-01.cnf", "uf250-01.cnf"},
      {"<img src=x onerror=\"alert(1)\">", "&lt;img src=x onerror=&quot;alert(1)&quot;&gt;"},
      {"a & b's", "a &amp; b&#39;s"},
      {"&amp;", "&amp;amp;"},
      {"tab\tand\nline", "tab\tand\nline"},
      {"nul\x01"
       "bell\x07"
       "del\x7f",
       "nul\xEF\xBF\xBD"
       "bell\xEF\xBF\xBD"
       "del\xEF\xBF\xBD"},
      {"caf\xC3\xA9 \xE2\x80\xA6", "caf\xC3\xA9 \xE2\x80\xA6"},
  };
  for (const auto &c : cases) EXPECT_EQ(orvel::html_escaped(c.text), c.escaped) << c.text;
}

TEST(HtmlText, ScriptDataCannotEndItsElementAndReadsBackTheSame) {
  const nlohmann::json value = {
      {"instance", "</script><script>alert(1)</script><!-- & -->"},
      {"separators", "line\xE2\x80\xA8paragraph\xE2\x80\xA9"},
      {"nested", {{"a", "<b>"}, {"n", 18446744073709551615ULL}}},
  };
  const std::string text = orvel::script_json(value);
  for (const char *absent : {"<", ">", "&", "\xE2\x80\xA8", "\xE2\x80\xA9"})
    EXPECT_EQ(text.find(absent), std::string::npos) << absent;
  EXPECT_NE(text.find("\\u003c/script\\u003e"), std::string::npos);
  EXPECT_EQ(nlohmann::json::parse(text), value);
}

}  // namespace
