// Writing the SolutionData form by hand (fixed field order), reading it with nlohmann-json.
#include "challenges/satisfiability/solution_data_text.h"

#include <cstdint>
#include <limits>
#include <set>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/solution_text.h"

namespace orvel_challenges::satisfiability {
namespace {

constexpr const char *kFields[] = {"solution", "fuel_consumed", "runtime_signature", "total_memory_usage",
                                   "max_memory_usage"};

[[noreturn]] void invalid(const std::string &detail) {
  throw ChallengeError("invalid solution data: " + detail);
}

uint64_t read_unsigned(const nlohmann::json &value, const char *field) {
  if (value.is_number_unsigned()) return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0) return static_cast<uint64_t>(value.get<int64_t>());
  invalid(std::string(field) + " is not an unsigned 64-bit integer");
}

int64_t read_signed(const nlohmann::json &value, const char *field) {
  if (value.is_number_unsigned() && value.get<uint64_t>() <= uint64_t{std::numeric_limits<int64_t>::max()})
    return static_cast<int64_t>(value.get<uint64_t>());
  if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<int64_t>();
  invalid(std::string(field) + " is not a signed 64-bit integer");
}

}  // namespace

std::string write_solution_data_json(const SolutionData &data) {
  return "{\"solution\": \"" + write_solution_text(data.solution) +
         "\", \"fuel_consumed\": " + std::to_string(data.fuel_consumed) +
         ", \"runtime_signature\": " + std::to_string(data.runtime_signature) +
         ", \"total_memory_usage\": " + std::to_string(data.total_memory_usage) +
         ", \"max_memory_usage\": " + std::to_string(data.max_memory_usage) + "}";
}

SolutionData read_solution_data_json(std::string_view text) {
  // The DOM keeps one value per key, so a repeated field is caught while parsing.
  std::set<std::string> keys;
  std::string repeated;
  const auto watch_keys = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json &parsed) {
    if (event == nlohmann::json::parse_event_t::key && depth == 1 &&
        !keys.insert(parsed.get<std::string>()).second && repeated.empty())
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
    invalid("invalid type: " + std::string(document.type_name()) + ", expected " +
            std::string(kSolutionDataExpectation));
  if (!repeated.empty()) invalid("duplicate field '" + repeated + "'");
  for (const auto &item : document.items()) {
    bool known = false;
    for (const char *field : kFields) known = known || item.key() == field;
    if (!known)
      invalid("unknown field '" + item.key() + "', expected a " + std::string(kSolutionDataFieldExpectation) +
              ": solution, fuel_consumed, runtime_signature, total_memory_usage or max_memory_usage");
  }
  for (const char *field : kFields)
    if (!document.contains(field)) invalid(std::string("missing field '") + field + "'");

  SolutionData data;
  const nlohmann::json &solution = document["solution"];
  if (!solution.is_string()) invalid("solution is not a string holding a Solution text form");
  data.solution = read_solution_text(solution.get<std::string>());
  data.fuel_consumed = read_unsigned(document["fuel_consumed"], "fuel_consumed");
  data.runtime_signature = read_unsigned(document["runtime_signature"], "runtime_signature");
  data.total_memory_usage = read_signed(document["total_memory_usage"], "total_memory_usage");
  data.max_memory_usage = read_signed(document["max_memory_usage"], "max_memory_usage");
  return data;
}

}  // namespace orvel_challenges::satisfiability
