// Text taken from result lines (instance names, plug-in paths, messages) placed in an HTML page.
// Every such text goes through one of these, so that no line can add markup or script to the
// page, whatever it holds.
#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvel {

// The text as HTML character data or a quoted attribute value (in HTML and in inline SVG): & < >
// " and ' become references; control characters other than tab and newline, which HTML refuses,
// become U+FFFD.
std::string html_escaped(std::string_view text);

// The JSON text of `value` for a <script type="application/json"> element: < > and & written as
// \u escapes, so that no string in it can end the element ("</script>") or open a comment;
// U+2028 and U+2029 escaped as well. JSON.parse reads it back unchanged.
std::string script_json(const nlohmann::json &value);

}  // namespace orvel
