// Writing the JSON text form of a Challenge by hand (big instances), reading it with
// nlohmann-json.
#include "challenges/satisfiability/challenge_json.h"

#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/seed_text.h"

namespace orvel_challenges::satisfiability {

void write_challenge_json(const Challenge &challenge, TextOutput &out) {
  out.put("{\"seed\": \"");
  out.put(seed_to_hex(challenge.seed));
  out.put("\", \"variable_count\": ");
  out.put_integer(challenge.variable_count);
  out.put(", \"clauses\": [");
  const ClauseTable &clauses = challenge.clauses;
  for (uint64_t i = 0; i < clauses.size(); ++i) {
    if (i != 0) out.put(", ");
    out.put('[');
    bool first = true;
    for (int32_t literal : clauses[i]) {
      if (!first) out.put(", ");
      first = false;
      out.put_int32(literal);
    }
    out.put(']');
  }
  out.put("]}");
}

namespace {

[[noreturn]] void invalid(const std::string &detail) {
  throw ChallengeError("invalid challenge: " + detail);
}

std::string type_name(const nlohmann::json &value) { return value.type_name(); }

}  // namespace

Challenge read_challenge_json(std::string_view text) {
  // Keys of the top-level object, to catch a field given twice (the DOM would keep only one).
  std::set<std::string> top_level_keys;
  std::string repeated;
  const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
        !top_level_keys.insert(parsed.get<std::string>()).second && repeated.empty())
      repeated = parsed.get<std::string>();
    return true;
  };
  nlohmann::json document;
  try {
    document = nlohmann::json::parse(text.begin(), text.end(), watch_keys);
  } catch (const nlohmann::json::parse_error &error) {
    invalid(std::string("not JSON: ") + error.what());
  }
  if (!document.is_object())
    invalid("invalid type: " + type_name(document) + ", expected " + std::string(kChallengeExpectation));
  if (!repeated.empty()) invalid("duplicate field '" + repeated + "'");
  for (const auto &item : document.items())
    if (item.key() != "seed" && item.key() != "variable_count" && item.key() != "clauses")
      invalid("unknown field '" + item.key() + "', expected a " + std::string(kFieldExpectation) +
              ": seed, variable_count or clauses");
  for (const char *field : {"seed", "variable_count", "clauses"})
    if (!document.contains(field)) invalid(std::string("missing field '") + field + "'");

  Challenge challenge;
  const nlohmann::json &seed = document["seed"];
  std::optional<Seed> parsed_seed = seed.is_string() ? seed_from_hex(seed.get<std::string>()) : std::nullopt;
  if (!parsed_seed) invalid("the seed is not a string of 64 hexadecimal digits");
  challenge.seed = *parsed_seed;

  const nlohmann::json &count = document["variable_count"];
  if (!count.is_number_unsigned() && !(count.is_number_integer() && count.get<int64_t>() >= 0))
    invalid("variable_count is not an unsigned 64-bit integer");
  challenge.variable_count = count.get<uint64_t>();

  const nlohmann::json &clauses = document["clauses"];
  if (!clauses.is_array()) invalid("clauses is not a list of clauses");
  std::vector<int32_t> clause;
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (!clauses[i].is_array()) invalid("clause " + std::to_string(i) + " is not a list of literals");
    clause.clear();
    for (const nlohmann::json &literal : clauses[i]) {
      const bool fits = literal.is_number_integer() && !literal.is_number_unsigned()
                            ? literal.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                                  literal.get<int64_t>() <= std::numeric_limits<int32_t>::max()
                            : literal.is_number_unsigned() &&
                                  literal.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()};
      if (!fits) invalid("a literal of clause " + std::to_string(i) + " is not a signed 32-bit integer");
      clause.push_back(static_cast<int32_t>(literal.get<int64_t>()));
    }
    challenge.clauses.push_back(clause);
  }
  return challenge;
}

}  // namespace orvel_challenges::satisfiability
