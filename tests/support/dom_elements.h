// Reading a DOM as Chromium serialises it (--dump-dom), enough to check a page's tables and SVG
// points: elements by tag name with their attributes and inner markup, and text unescaped. The
// serialiser quotes every attribute value with '"' and escapes & < > (and '"' in values), so a
// start tag ends at the first '>' outside quotes.
#pragma once

#include <cstddef>
#include <map>
#include <string>
#include <vector>

namespace orvel_test {

struct DomElement {
  std::map<std::string, std::string> attributes;  // values unescaped
  std::string inner;                              // the markup up to the closing tag
  std::string attribute(const std::string &name) const {
    const auto it = attributes.find(name);
    return it == attributes.end() ? std::string() : it->second;
  }
};

// Character references of the serialiser made characters again.
inline std::string dom_unescaped(const std::string &text) {
  static const std::pair<const char *, const char *> kReferences[] = {
      {"&lt;", "<"},  {"&gt;", ">"},          {"&quot;", "\""},
      {"&#39;", "'"}, {"&nbsp;", "\xC2\xA0"}, {"&amp;", "&"}};
  std::string out;
  for (std::size_t i = 0; i < text.size();) {
    bool replaced = false;
    if (text[i] == '&')
      for (const auto &[reference, character] : kReferences)
        if (text.compare(i, std::char_traits<char>::length(reference), reference) == 0) {
          out += character;
          i += std::char_traits<char>::length(reference);
          replaced = true;
          break;
        }
    if (!replaced) out += text[i++];
  }
  return out;
}

// The text of markup: tags left out, references unescaped.
inline std::string dom_text(const std::string &markup) {
  std::string text;
  bool in_tag = false;
  for (char c : markup) {
    if (c == '<') in_tag = true;
    if (!in_tag) text += c;
    if (c == '>') in_tag = false;
  }
  return dom_unescaped(text);
}

// Every <name ...> element of `html` in document order; its inner markup ends at the next
// </name> (enough for elements that do not nest in themselves: tr, td, circle, g of a series).
inline std::vector<DomElement> dom_elements(const std::string &html, const std::string &name) {
  std::vector<DomElement> found;
  const std::string open = "<" + name;
  for (std::size_t at = html.find(open); at != std::string::npos; at = html.find(open, at + 1)) {
    std::size_t i = at + open.size();
    if (i >= html.size() || (html[i] != ' ' && html[i] != '>' && html[i] != '/')) continue;
    DomElement element;
    while (i < html.size() && html[i] != '>') {
      while (i < html.size() && (html[i] == ' ' || html[i] == '/')) ++i;
      std::size_t key_end = i;
      while (key_end < html.size() && html[key_end] != '=' && html[key_end] != ' ' &&
             html[key_end] != '>')
        ++key_end;
      const std::string key = html.substr(i, key_end - i);
      i = key_end;
      std::string value;
      if (i < html.size() && html[i] == '=' && i + 1 < html.size() && html[i + 1] == '"') {
        const std::size_t close = html.find('"', i + 2);
        if (close == std::string::npos) return found;
        value = dom_unescaped(html.substr(i + 2, close - i - 2));
        i = close + 1;
      } else if (i < html.size() && html[i] == '=') {
        // Not what the serialiser writes; read up to the next space so that parsing goes on.
        const std::size_t end = html.find_first_of(" >", i + 1);
        value = dom_unescaped(html.substr(i + 1, end - i - 1));
        i = end == std::string::npos ? html.size() : end;
      }
      if (!key.empty())
        element.attributes[key] = value;
      else if (i < html.size() && html[i] != '>')
        ++i;
    }
    const std::size_t inner_start = i + 1;
    const std::size_t close = html.find("</" + name + ">", inner_start);
    element.inner = html.substr(
        inner_start, close == std::string::npos ? std::string::npos : close - inner_start);
    found.push_back(std::move(element));
  }
  return found;
}

// The element of `name` whose id is `id`, or an empty one.
inline DomElement dom_element_by_id(const std::string &html, const std::string &name,
                                    const std::string &id) {
  for (DomElement &element : dom_elements(html, name))
    if (element.attribute("id") == id) return element;
  return DomElement{};
}

}  // namespace orvel_test
