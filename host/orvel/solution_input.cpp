// The form is told from the content: "v"/"s" lines, a JSON object, only 0 and 1, or else the
// base64 Solution text form.
#include "host/orvel/solution_input.h"

#include <climits>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/solution_data_text.h"
#include "challenges/satisfiability/solution_text.h"
#include "host/orvel/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Reads a user's text into an assignment of one byte per variable. parse_assignment tries the
// forms in a fixed order: an opening brace, answer lines, digits only, and last the text form. The
// first that fits decides, and a failure in it is not retried as another form. A ChallengeError
// from the readers is thrown again as a UsageError with the input's name in front. Only answer
// lines are held against variable_count; the other forms return as many bytes as they contain.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// The first non-blank character of every line, to spot the competition form.
bool has_answer_lines(const std::string &text) {
  bool line_start = true;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '\n') {
      line_start = true;
      continue;
    }
    if (line_start && (c == ' ' || c == '\t')) continue;
    // The letter must stand alone: "v 1 -2" counts, while a base64 text that merely begins with v
    // or s does not.
    if (line_start && (c == 'v' || c == 's') && (i + 1 == text.size() || is_blank(text[i + 1]))) return true;
    line_start = false;
  }
  return false;
}

std::vector<uint8_t> parse_answer_lines(const std::string &text, const std::string &name, uint64_t variable_count) {
  std::vector<uint8_t> assignment(variable_count, 0);
  // Tells a variable set to false from one not yet named, since both have 0 in assignment.
  // Repeating a literal is therefore accepted, and only its opposite fails.
  std::vector<uint8_t> named(variable_count, 0);
  bool ended = false;
  bool have_values = false;
  std::size_t line_number = 0;
  std::size_t pos = 0;
  // Always throws, and the code after each call relies on that: the range check below guards the
  // indexing.
  auto fail = [&](const std::string &problem) {
    throw UsageError(name + ":" + std::to_string(line_number) + ": " + problem);
  };
  while (pos < text.size()) {
    ++line_number;
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    pos = end + 1;
    const std::size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos) continue;
    line = line.substr(first);
    if (line[0] == 'c') continue;
    if (line[0] == 's') {
      // Looks for the refusing words because UNSATISFIABLE contains SATISFIABLE, so a search for
      // the latter would match both answers.
      if (line.find("UNSATISFIABLE") != std::string::npos || line.find("UNKNOWN") != std::string::npos)
        fail("the answer is '" + line + "': it gives no assignment to check");
      continue;
    }
    if (line[0] != 'v') fail("expected a 'c', 's' or 'v' line");
    std::size_t at = 1;
    while (at < line.size()) {
      while (at < line.size() && is_blank(line[at])) ++at;
      if (at == line.size()) break;
      std::size_t stop = at;
      while (stop < line.size() && !is_blank(line[stop])) ++stop;
      const std::string token = line.substr(at, stop - at);
      at = stop;
      // ended holds across lines, so after the closing 0 even a second 0 on a later 'v' line is
      // refused.
      if (ended) fail("a literal after the closing 0");
      long long value = 0;
      std::size_t used = 0;
      try {
        value = std::stoll(token, &used);
      } catch (const std::exception &) {
        used = 0;
      }
      // stoll stops at the first character it cannot use: "12x" gives 12 with used at 2 of 3
      // characters and is refused. Text without a number and values out of range arrive here with
      // used at 0.
      if (used != token.size() || used == 0) fail("'" + token + "' is not a literal");
      if (value == 0) {
        ended = true;
        continue;
      }
      // Literals count from 1, so -3 means index 2. LLONG_MIN cannot be negated without overflow;
      // it is mapped to the largest index, which the range check refuses.
      const uint64_t variable =
          value == LLONG_MIN ? UINT64_MAX : static_cast<uint64_t>(value > 0 ? value : -value) - 1;
      if (variable >= variable_count)
        fail("literal " + token + " names a variable beyond the " + std::to_string(variable_count) +
             " of the challenge");
      const uint8_t truth = value > 0 ? 1 : 0;
      if (named[variable] && assignment[variable] != truth)
        fail("variable " + std::to_string(variable + 1) + " is given both values");
      named[variable] = 1;
      assignment[variable] = truth;
      have_values = true;
    }
  }
  // A lone 0 passes and leaves every variable false; only lines with neither a literal nor a 0 are
  // refused.
  if (!have_values && !ended) throw UsageError(name + ": the 'v' lines give no literal");
  return assignment;
}

std::vector<uint8_t> from_solution(const sat::Solution &solution) {
  return std::vector<uint8_t>(solution.assignment.begin(), solution.assignment.end());
}

std::vector<uint8_t> parse_json(const std::string &text, const std::string &name) {
  try {
    return from_solution(sat::read_solution_data_json(text).solution);
  } catch (const sat::ChallengeError &error) {
    // The output of orvel solve --format json carries the Solution text form as "solution".
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    // The parse above was told not to throw; text that is not JSON yields a discarded value, which
    // is no object, and the first error is reported.
    if (document.is_object() && document.contains("solution") && document["solution"].is_string()) {
      try {
        return from_solution(sat::read_solution_text(document["solution"].get<std::string>()));
      } catch (const sat::ChallengeError &inner) {
        throw UsageError(name + ": " + inner.what());
      }
    }
    throw UsageError(name + ": " + error.what());
  }
}

}  // namespace

std::vector<uint8_t> parse_assignment(const std::string &text, const std::string &name, uint64_t variable_count) {
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) throw UsageError(name + ": empty: expected 'v' lines, a Solution text form or 0/1 digits");
  if (text[first] == '{') return parse_json(text, name);
  if (has_answer_lines(text)) return parse_answer_lines(text, name, variable_count);
  // Blanks and line breaks between the digits are skipped: "01 1" gives 0, 1, 1.
  if (text.find_first_not_of("01 \t\r\n") == std::string::npos) {
    std::vector<uint8_t> assignment;
    for (char c : text)
      if (c == '0' || c == '1') assignment.push_back(c == '1' ? 1 : 0);
    return assignment;
  }
  try {
    return from_solution(sat::read_solution_text(text));
  } catch (const sat::ChallengeError &error) {
    throw UsageError(name + ": " + error.what() + " (or 'v' lines, or a string of 0 and 1)");
  }
}

}  // namespace orvel
