// The form is told from the content: "v"/"s" lines, MiniSat's "SAT" line, a JSON object, only 0
// and 1, or else the base64 Solution text form.
#include "host/orvel/inputs/solution_input.h"

#include <climits>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/solution_data_text.h"
#include "challenges/satisfiability/solution_text.h"
#include "host/formats/input_text.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Turns the text of an answer into an Assignment. parse_assignment tests for the forms in a fixed
// order and hands the text to the first that fits, with base64 as the fallback. The two literal
// forms share three helpers: Lines cuts and numbers the text, LiteralReader fills values and
// named, and finish demands the closing 0. The other forms fill values alone, and their length is
// not compared with the challenge here.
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
    // The letter must stand alone: "v 1 0" counts, but a base64 text that merely begins with v or
    // s does not.
    if (line_start && (c == 'v' || c == 's') && (i + 1 == text.size() || is_blank(text[i + 1])))
      return true;
    line_start = false;
  }
  return false;
}

// Strips blanks at both ends: "  v 1 0\r" has its first kept character at 2 and its last at 6, so
// 6 - 2 + 1 = 5 characters stay. A blank line gives an empty string.
std::string trimmed(const std::string &line) {
  const std::size_t first = line.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return line.substr(first, line.find_last_not_of(" \t\r") - first + 1);
}

// The lines of a text, numbered from 1, without their line ends.
class Lines {
 public:
  explicit Lines(const std::string &text) : text_(text) {}
  bool next(std::string &line) {
    if (pos_ >= text_.size()) return false;
    std::size_t end = text_.find('\n', pos_);
    if (end == std::string::npos) end = text_.size();
    line = text_.substr(pos_, end - pos_);
    // Steps over the newline. After a last line without one, pos_ is size + 1, which the test at
    // the top takes as the end.
    pos_ = end + 1;
    ++number_;
    return true;
  }
  std::size_t number() const { return number_; }

 private:
  // Held by reference, so the text must outlive this object.
  const std::string &text_;
  std::size_t pos_ = 0;
  std::size_t number_ = 0;
};

// The literals of the 'v' lines or of MiniSat's line, in order, until the closing 0. Each
// variable takes the value of its literal; a variable given both values is an error.
class LiteralReader {
 public:
  LiteralReader(const std::string &name, uint64_t variable_count)
      : name_(name),
        assignment_{std::vector<uint8_t>(variable_count, 0),
                    std::vector<uint8_t>(variable_count, 0)} {}

  // Throws in the form name:line: problem, so the caller passes the line number that Lines gives.
  [[noreturn]] void fail(std::size_t line, const std::string &problem) const {
    throw UsageError(name_ + ":" + std::to_string(line) + ": " + problem);
  }

  void read(const std::string &words, std::size_t line) {
    std::size_t at = 0;
    while (at < words.size()) {
      while (at < words.size() && is_blank(words[at])) ++at;
      if (at == words.size()) break;
      std::size_t stop = at;
      while (stop < words.size() && !is_blank(words[stop])) ++stop;
      take(words.substr(at, stop - at), line);
      at = stop;
    }
  }

  bool ended() const { return ended_; }
  bool any() const { return any_; }
  // Moves the vectors out, so call it once, after the last read.
  Assignment result() { return std::move(assignment_); }

 private:
  void take(const std::string &token, std::size_t line) {
    // ended_ carries over from line to line, so after "v 1 0" another literal is refused on a
    // later line too, even a second 0.
    if (ended_) fail(line, "a literal after the closing 0");
    long long value = 0;
    std::size_t used = 0;
    try {
      // stoll stops at the first character it cannot use: "12x" gives used = 2, not 3, and is
      // refused below. A number out of range throws and is refused the same way.
      value = std::stoll(token, &used);
    } catch (const std::exception &) {
      used = 0;
    }
    if (used != token.size() || used == 0) fail(line, "'" + token + "' is not a literal");
    any_ = true;
    if (value == 0) {
      ended_ = true;
      return;
    }
    // Literals count from 1 and indexes from 0, so 5 and -5 both give 4. Negating LLONG_MIN would
    // overflow, so it becomes an index that the bounds test refuses.
    const uint64_t variable =
        value == LLONG_MIN ? UINT64_MAX : static_cast<uint64_t>(value > 0 ? value : -value) - 1;
    if (variable >= assignment_.values.size())
      fail(line, "literal " + token + " names a variable beyond the " +
                     std::to_string(assignment_.values.size()) + " of the challenge");
    const uint8_t truth = value > 0 ? 1 : 0;
    // Repeating a literal is allowed; only 3 together with -3 fails.
    if (assignment_.named[variable] && assignment_.values[variable] != truth)
      fail(line, "variable " + std::to_string(variable + 1) + " is given both values");
    assignment_.named[variable] = 1;
    assignment_.values[variable] = truth;
  }

  const std::string &name_;
  Assignment assignment_;
  bool ended_ = false;
  bool any_ = false;
};

// The end of either literal form: the closing 0 is what tells a complete answer from one cut
// off mid-way.
Assignment finish(LiteralReader &reader, const std::string &name, std::size_t last_line,
                  const char *no_literal) {
  // This comes first because without a literal there is no line to name. A lone 0 counts as one,
  // so "v 0" passes with no variable named.
  if (!reader.any()) throw UsageError(name + ": " + no_literal);
  if (!reader.ended())
    reader.fail(last_line, "the literals do not end with 0 (a truncated answer?)");
  return reader.result();
}

// One reader serves all the 'v' lines, so the literals may be spread over them and only the last
// needs the closing 0.
Assignment parse_answer_lines(const std::string &text, const std::string &name,
                              uint64_t variable_count) {
  LiteralReader reader(name, variable_count);
  Lines lines(text);
  std::size_t last_literal_line = 0;
  for (std::string line; lines.next(line);) {
    line = trimmed(line);
    if (line.empty() || line[0] == 'c') continue;
    if (line[0] == 's') {
      // The negative words are searched for because UNSATISFIABLE contains SATISFIABLE. Other 's'
      // lines are passed over, and the literals decide.
      if (line.find("UNSATISFIABLE") != std::string::npos ||
          line.find("UNKNOWN") != std::string::npos)
        reader.fail(lines.number(),
                    "the answer is '" + line + "': it gives no assignment to check");
      continue;
    }
    if (line[0] != 'v') reader.fail(lines.number(), "expected a 'c', 's' or 'v' line");
    reader.read(line.substr(1), lines.number());
    last_literal_line = lines.number();
  }
  return finish(reader, name, last_literal_line, "the 'v' lines give no literal");
}

// MiniSat's result file: "SAT" on the first line, then the literals ending in 0 ("UNSAT" or
// "INDET" alone otherwise).
bool is_minisat_answer(const std::string &text) {
  std::string first;
  Lines lines(text);
  while (lines.next(first) && trimmed(first).empty()) {
  }
  first = trimmed(first);
  // UNSAT and INDET match too, so that parse_minisat_answer can report them instead of the base64
  // reader failing on them.
  return first == "SAT" || first == "UNSAT" || first == "INDET";
}

// The first line that is not blank must be SAT; each later one is read as literals. With two
// variables, "SAT" then "1 -2 0" gives values 1, 0 and named 1, 1.
Assignment parse_minisat_answer(const std::string &text, const std::string &name,
                                uint64_t variable_count) {
  LiteralReader reader(name, variable_count);
  Lines lines(text);
  bool have_status = false;
  std::size_t last_literal_line = 0;
  for (std::string line; lines.next(line);) {
    line = trimmed(line);
    if (line.empty()) continue;
    if (!have_status) {
      if (line != "SAT")
        reader.fail(lines.number(),
                    "the answer is '" + line + "': it gives no assignment to check");
      have_status = true;
      continue;
    }
    reader.read(line, lines.number());
    last_literal_line = lines.number();
  }
  return finish(reader, name, last_literal_line, "no literals after SAT");
}

// Leaves named empty, which marks a form that gives every variable.
Assignment from_solution(const sat::Solution &solution) {
  return Assignment{std::vector<uint8_t>(solution.assignment.begin(), solution.assignment.end()),
                    {}};
}

// Tries the SolutionData form first and looks for the output of orvel solve only when that fails.
// The first error is kept for the case where neither fits.
Assignment parse_json(const std::string &text, const std::string &name) {
  try {
    return from_solution(sat::read_solution_data_json(text).solution);
  } catch (const sat::ChallengeError &error) {
    // The output of orvel solve --format json carries the Solution text form as "solution".
    // It has one only when the call was solved.
    const nlohmann::json document = nlohmann::json::parse(text, nullptr, false);
    // With exceptions turned off, malformed JSON parses to a discarded value that is no object, so
    // both tests fail and the first reader's error is thrown.
    if (document.is_object() && document.contains("solution") && document["solution"].is_string()) {
      try {
        return from_solution(sat::read_solution_text(document["solution"].get<std::string>()));
      } catch (const sat::ChallengeError &inner) {
        throw UsageError(name + ": " + inner.what());
      }
    }
    if (document.is_object() && document.contains("outcome") && document["outcome"].is_string())
      throw UsageError(name +
                       ": the output of orvel solve holds no solution: the call's outcome is '" +
                       document["outcome"].get<std::string>() + "'");
    throw UsageError(name + ": " + error.what());
  }
}

}  // namespace

Assignment parse_assignment(const std::string &text, const std::string &name,
                            uint64_t variable_count) {
  if (formats::starts_with_byte_order_mark(text))
    throw UsageError(name + ":1: " + formats::kByteOrderMarkProblem);
  const std::size_t first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos)
    throw UsageError(name + ": empty: expected 'v' lines, a Solution text form or 0/1 digits");
  if (text[first] == '{') return parse_json(text, name);
  if (has_answer_lines(text)) return parse_answer_lines(text, name, variable_count);
  if (is_minisat_answer(text)) return parse_minisat_answer(text, name, variable_count);
  // Tested before base64, whose alphabet also holds 0 and 1. Blanks are dropped, so "01" and "10"
  // on two lines give 0, 1, 1, 0.
  if (text.find_first_not_of("01 \t\r\n") == std::string::npos) {
    Assignment assignment;
    for (char c : text)
      if (c == '0' || c == '1') assignment.values.push_back(c == '1' ? 1 : 0);
    return assignment;
  }
  try {
    return from_solution(sat::read_solution_text(text));
  } catch (const sat::ChallengeError &error) {
    // The text may have been meant as another form, so the message names the alternatives.
    throw UsageError(name + ": " + error.what() + " (or 'v' lines, or a string of 0 and 1)");
  }
}

}  // namespace orvel
