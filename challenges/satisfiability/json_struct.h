// Reading a record's structured text form: a JSON object with a fixed set of named fields.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace orvel_challenges::satisfiability {

// What a reader of one record expects; every message it raises starts with "invalid <record>: ".
struct JsonStructShape {
  std::string_view record;             // the record as messages name it, e.g. "challenge"
  std::string_view expectation;        // of the whole text, e.g. "struct Challenge"
  std::string_view field_expectation;  // of an object key, e.g. "field identifier"
  std::initializer_list<const char *> fields;
};

// The message of a JSON library error without its leading tag ("[json.exception.parse_error.101] ",
// meant for the library's developers): "parse error at line 1, column 6: ...".
std::string json_error_text(const nlohmann::json::exception &error);

// Throws ChallengeError("invalid <record>: <detail>").
[[noreturn]] void invalid_record(std::string_view record, const std::string &detail);

// Parses `text` as one JSON object holding every field of the shape exactly once and nothing
// else. A text that is not JSON, not an object, or has a repeated, unknown or missing field
// throws ChallengeError naming the problem.
nlohmann::json read_json_struct(std::string_view text, const JsonStructShape &shape);

// A field holding an unsigned 64-bit integer.
uint64_t read_json_unsigned(const nlohmann::json &value, std::string_view record,
                            std::string_view field);

}  // namespace orvel_challenges::satisfiability
