/*
 * Rewrites text byte by byte for two places in a page: markup, where special characters become
 * references, and a script element, where they become JSON escapes because browsers decode no
 * references there.
 */
#include "host/orvel/report/html_text.h"

namespace orvel {

std::string html_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        // The cast keeps UTF-8 bytes from 0x80 up, negative where char is signed, out of the
        // control range. A carriage return is replaced too.
        if ((static_cast<unsigned char>(c) < 0x20 && c != '\t' && c != '\n') || c == 0x7f)
          out += "\xEF\xBF\xBD";
        else
          out += c;
    }
  }
  return out;
}

std::string script_json(const nlohmann::json &value) {
  // Invalid UTF-8 cannot come from parsed lines, but a replacement keeps the dump from throwing.
  const std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '<')
      out += "\\u003c";
    else if (c == '>')
      out += "\\u003e";
    else if (c == '&')
      out += "\\u0026";
    else if (c == '\xE2' && i + 2 < text.size() && text[i + 1] == '\x80' &&
             (text[i + 2] == '\xA8' || text[i + 2] == '\xA9')) {
      out += text[i + 2] == '\xA8' ? "\\u2028" : "\\u2029";
      // Skips the last two bytes of the three-byte sequence; the loop steps past the first.
      i += 2;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace orvel
