// The shared checks of the structured text forms: JSON syntax, object shape, field names.
#include "challenges/satisfiability/json_struct.h"

#include <set>

#include "challenges/satisfiability/challenge_error.h"

namespace orvel_challenges::satisfiability {

namespace {

// "a, b or c"
std::string field_list(std::initializer_list<const char *> fields) {
  std::string list;
  std::size_t index = 0;
  for (const char *field : fields) {
    // The separator goes in front of each field except the first, and the last field takes " or ".
    // Two fields thus read "a or b", and a single field stands alone.
    if (index != 0) list += index + 1 == fields.size() ? " or " : ", ";
    list += field;
    ++index;
  }
  return list;
}

}  // namespace

std::string json_error_text(const nlohmann::json::exception &error) {
  const std::string message = error.what();
  // The tag ends at the first "] ", and the text is cut two characters later. A message that lacks
  // the tag's opening or its end is returned whole, so nothing is lost if the form differs.
  const std::size_t end = message.find("] ");
  return message.rfind("[json.exception.", 0) == 0 && end != std::string::npos
             ? message.substr(end + 2)
             : message;
}

void invalid_record(std::string_view record, const std::string &detail) {
  throw ChallengeError("invalid " + std::string(record) + ": " + detail);
}

nlohmann::json read_json_struct(std::string_view text, const JsonStructShape &shape) {
  // The DOM keeps one value per key, so a repeated field is caught while parsing.
  std::set<std::string> keys;
  // Holds the first repeated key. It is reported only after the parse and the object check, so a
  // syntax error or a wrong type takes precedence.
  std::string repeated;
  const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event,
                              nlohmann::json &parsed) {
    // Depth 1 means a key of the outermost object; repeats inside nested objects are not watched.
    // For the keys a, b, a the third insert fails and "a" is recorded.
    if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
        !keys.insert(parsed.get<std::string>()).second && repeated.empty())
      repeated = parsed.get<std::string>();
    // Returning false would make the parser discard the value, and a field that is present would
    // then be reported as missing.
    return true;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text.begin(), text.end(), watch_keys);
  } catch (const nlohmann::json::exception &error) {  // a syntax error, or a number out of range
    invalid_record(shape.record, "not JSON: " + json_error_text(error));
  }
  if (!document.is_object())
    invalid_record(shape.record, "invalid type: " + std::string(document.type_name()) +
                                     ", expected " + std::string(shape.expectation));
  if (!repeated.empty()) invalid_record(shape.record, "duplicate field '" + repeated + "'");
  // Unknown keys are looked for before missing ones, so a misspelled field is reported under the
  // name the text uses. Together with the duplicate check, the two loops leave exactly the fields
  // of the shape.
  for (const auto &item : document.items()) {
    bool known = false;
    for (const char *field : shape.fields) known = known || item.key() == field;
    if (!known)
      invalid_record(shape.record, "unknown field '" + item.key() + "', expected a " +
                                       std::string(shape.field_expectation) + ": " +
                                       field_list(shape.fields));
  }
  for (const char *field : shape.fields)
    if (!document.contains(field))
      invalid_record(shape.record, std::string("missing field '") + field + "'");
  return document;
}

uint64_t read_json_unsigned(const nlohmann::json &value, std::string_view record,
                            std::string_view field) {
  // The parser stores a plain non-negative integer as unsigned, while one written with a minus
  // sign is stored as signed. So "-0" passes through the second test as 0 and -1 fails both. A
  // number with a fraction or exponent, or an integer beyond 64 bits, is held as floating point
  // and is rejected too.
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0)
    return static_cast<uint64_t>(value.get<int64_t>());
  invalid_record(record, std::string(field) + " is not an unsigned 64-bit integer");
}

}  // namespace orvel_challenges::satisfiability
