// Writing the SolutionData form by hand (fixed field order), reading it with nlohmann-json.
#include "challenges/satisfiability/solution_data_text.h"

#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/json_struct.h"
#include "challenges/satisfiability/solution_text.h"

namespace orvel_challenges::satisfiability {
namespace {

constexpr std::string_view kRecord = "solution data";

[[noreturn]] void invalid(const std::string &detail) { invalid_record(kRecord, detail); }

int64_t read_signed(const nlohmann::json &value, const char *field) {
  // Non-negative integers are parsed as unsigned, so they need an upper bound before the cast:
  // 9223372036854775807 is accepted, and one more is not.
  if (value.is_number_unsigned() &&
      value.get<uint64_t>() <= uint64_t{std::numeric_limits<int64_t>::max()})
    return static_cast<int64_t>(value.get<uint64_t>());
  // The library counts unsigned values as integers too. Without the exclusion, a value rejected
  // above for its size would come through here converted to a negative number.
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  invalid(std::string(field) + " is not a signed 64-bit integer");
}

}  // namespace

std::string write_solution_data_json(const SolutionData &data) {
  // The solution text is base64, which has no quotes or backslashes, so it can stand between the
  // quotes without escaping. The counters are written as decimal integers and keep all 64 bits.
  return "{\"solution\": \"" + write_solution_text(data.solution) +
         "\", \"fuel_consumed\": " + std::to_string(data.fuel_consumed) +
         ", \"runtime_signature\": " + std::to_string(data.runtime_signature) +
         ", \"total_memory_usage\": " + std::to_string(data.total_memory_usage) +
         ", \"max_memory_usage\": " + std::to_string(data.max_memory_usage) + "}";
}

SolutionData read_solution_data_json(std::string_view text) {
  // Once this returns, each of the five fields is known to be present. The lookups below rely on
  // that, because operator[] on a non-const document would insert a null for a missing key.
  nlohmann::json document =
      read_json_struct(text, {kRecord,
                              kSolutionDataExpectation,
                              kSolutionDataFieldExpectation,
                              {"solution", "fuel_consumed", "runtime_signature",
                               "total_memory_usage", "max_memory_usage"}});

  SolutionData data;
  const nlohmann::json &solution = document["solution"];
  // Tested before the conversion to a string, which would otherwise throw the JSON library's own
  // exception instead of ChallengeError.
  if (!solution.is_string()) invalid("solution is not a string holding a Solution text form");
  // A failure inside the solution text keeps that reader's message, which begins with "invalid
  // solution: " and not with this record's name.
  data.solution = read_solution_text(solution.get<std::string>());
  data.fuel_consumed = read_json_unsigned(document["fuel_consumed"], kRecord, "fuel_consumed");
  data.runtime_signature =
      read_json_unsigned(document["runtime_signature"], kRecord, "runtime_signature");
  data.total_memory_usage = read_signed(document["total_memory_usage"], "total_memory_usage");
  data.max_memory_usage = read_signed(document["max_memory_usage"], "max_memory_usage");
  return data;
}

}  // namespace orvel_challenges::satisfiability
