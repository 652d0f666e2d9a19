// Writing the JSON text form of a Challenge by hand (big instances), reading it with
// nlohmann-json.
#include "challenges/satisfiability/challenge_json.h"

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/json_struct.h"
#include "challenges/satisfiability/seed_text.h"

namespace orvel_challenges::satisfiability {

// Turns a Challenge into JSON and back. Writing hands each piece to the output in turn, without
// building a document in memory. Reading parses the whole text into a document first, then checks
// the seed, the variable count and the clauses in that order while filling one Challenge, and
// reports the first problem through invalid.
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

constexpr std::string_view kRecord = "challenge";

[[noreturn]] void invalid(const std::string &detail) { invalid_record(kRecord, detail); }

}  // namespace

Challenge read_challenge_json(std::string_view text) {
  nlohmann::json document = read_json_struct(
      text,
      {kRecord, kChallengeExpectation, kFieldExpectation, {"seed", "variable_count", "clauses"}});

  Challenge challenge;
  const nlohmann::json &seed = document["seed"];
  // The type is tested before get, which would otherwise throw the JSON library's own exception
  // instead of this reader's message.
  std::optional<Seed> parsed_seed =
      seed.is_string() ? seed_from_hex(seed.get<std::string>()) : std::nullopt;
  if (!parsed_seed) invalid("the seed is not a string of 64 hexadecimal digits");
  challenge.seed = *parsed_seed;

  challenge.variable_count =
      read_json_unsigned(document["variable_count"], kRecord, "variable_count");

  const nlohmann::json &clauses = document["clauses"];
  if (!clauses.is_array()) invalid("clauses is not a list of clauses");
  // One vector serves all clauses: clear keeps its capacity, and push_back copies the literals
  // into the table.
  std::vector<int32_t> clause;
  for (std::size_t i = 0; i < clauses.size(); ++i) {
    if (!clauses[i].is_array())
      invalid("clause " + std::to_string(i) + " is not a list of literals");
    clause.clear();
    for (const nlohmann::json &literal : clauses[i]) {
      // The parser stores negative integers as signed and the others as unsigned, so each kind is
      // compared in its own type and a huge unsigned value can't wrap into range. -2147483648
      // passes, 2147483648 fails, and 3.0 fails because it is a floating-point number.
      const bool fits =
          literal.is_number_integer() && !literal.is_number_unsigned()
              ? literal.get<int64_t>() >= std::numeric_limits<int32_t>::min() &&
                    literal.get<int64_t>() <= std::numeric_limits<int32_t>::max()
              : literal.is_number_unsigned() &&
                    literal.get<uint64_t>() <= uint64_t{std::numeric_limits<int32_t>::max()};
      if (!fits)
        invalid("a literal of clause " + std::to_string(i) + " is not a signed 32-bit integer");
      // After the range test the value fits int32_t whichever way it was stored, so neither
      // conversion loses anything.
      clause.push_back(static_cast<int32_t>(literal.get<int64_t>()));
    }
    challenge.clauses.push_back(clause);
  }
  return challenge;
}

}  // namespace orvel_challenges::satisfiability
