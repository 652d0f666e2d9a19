// A single forward scan over the bytes: no iostreams and no per-token strings, so that a
// million-variable instance reads at memory speed.
#include "host/formats/dimacs_reader.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <vector>

#include "challenges/satisfiability/seed_text.h"
#include "host/formats/input_error.h"
#include "host/formats/input_text.h"

namespace orvel::formats {

using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Seed;

namespace {

// The newline is left out on purpose, because read() must see each one to count lines. Taking '\r'
// as blank lets files with CRLF line ends read the same way.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A shortened, printable copy of a token for messages.
std::string shown(std::string_view token) {
  std::string text;
  for (char c : token.substr(0, 32))
    text += (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) ? '?' : c;
  if (token.size() > 32) text += "...";
  return text;
}

std::string quoted(std::string_view token) { return "'" + shown(token) + "'"; }

// read() looks at one character at a time and hands comments, the 'p' line and literals to the
// helpers, which share pos_. The helpers stop in front of a newline, so line_ advances only in
// read() and error messages name the right line.
class Scanner {
 public:
  Scanner(std::string_view text, const std::string &name, const NoteSink &note)
      : text_(text), name_(name), note_(note) {}

  Challenge read() {
    Challenge formula;
    if (starts_with_byte_order_mark(text_)) fail(kByteOrderMarkProblem);
    bool have_header = false;
    uint64_t announced_clauses = 0;
    std::vector<int32_t> clause;
    uint64_t clause_start_line = 0;
    while (pos_ < text_.size()) {
      char c = text_[pos_];
      if (c == '\n') {
        ++pos_;
        ++line_;
        continue;
      }
      if (is_blank(c)) {
        ++pos_;
        continue;
      }
      // Checked before the literals, so a comment may also stand between the lines of an
      // unfinished clause; a 'c' later in a line falls through and is refused as a literal.
      if (c == 'c' && at_line_start()) {
        read_comment(formula);
        continue;
      }
      if (c == 'p' && at_line_start()) {
        if (have_header) fail("a second 'p' line");
        read_header(formula, announced_clauses);
        have_header = true;
        continue;
      }
      // Leaving the loop here still runs the checks below, so the clauses before the marker must
      // match the announced count.
      if (c == '%' && at_line_start()) break;  // SATLIB end marker; the rest is not read
      if (!have_header)
        fail("expected the 'p cnf VARIABLES CLAUSES' line before any clause, found " +
             quoted(token()));
      // Kept so that an unfinished clause is reported where it begins rather than at the end of
      // the input.
      if (clause.empty()) clause_start_line = line_;
      int32_t literal = read_literal(formula.variable_count);
      if (literal != 0) {
        clause.push_back(literal);
        continue;
      }
      // Tested before the clause is stored: with 2 announced, the third closing 0 fails. A lone 0
      // is an empty clause and counts too.
      if (formula.clauses.size() == announced_clauses)
        fail("more clauses than the " + std::to_string(announced_clauses) + " of the 'p' line");
      formula.clauses.push_back(clause);
      // clear() keeps the vector's capacity, so later clauses reuse the allocation.
      clause.clear();
    }
    if (!have_header) {
      if (text_.empty()) fail_in(name_, "empty input: no 'p cnf VARIABLES CLAUSES' line");
      fail("no 'p cnf VARIABLES CLAUSES' line");
    }
    if (!clause.empty())
      fail_at(name_, clause_start_line, "the last clause does not end with 0 (truncated input?)");
    if (formula.clauses.size() != announced_clauses)
      fail("the input ends after " + std::to_string(formula.clauses.size()) + " of the " +
           std::to_string(announced_clauses) + (announced_clauses == 1 ? " clause" : " clauses") +
           " of the 'p' line (truncated input?)");
    // Lines count from 1, so 0 means no unusable seed comment was met. note_ is tested because
    // calling an empty std::function throws.
    if (!have_seed_ && unusable_seed_line_ != 0 && note_)
      note_(name_ + ":" + std::to_string(unusable_seed_line_) + ": the comment '" + unusable_seed_ +
            "' does not give 64 hexadecimal digits; it is read as a comment and the file's seed is "
            "all zero");
    return formula;
  }

 private:
  [[noreturn]] void fail(const std::string &problem) const { fail_at(name_, line_, problem); }

  // Blanks before the character are allowed, so an indented "  c text" is still a comment.
  bool at_line_start() const {
    size_t p = pos_;
    while (p > 0 && is_blank(text_[p - 1])) --p;
    return p == 0 || text_[p - 1] == '\n';
  }

  // The whitespace-delimited token at the current position (for messages).
  std::string_view token() const {
    size_t end = pos_;
    while (end < text_.size() && !is_blank(text_[end]) && text_[end] != '\n') ++end;
    return text_.substr(pos_, end - pos_);
  }

  // Leaves pos_ on the newline, or at the end of the text, so that read() counts the line.
  std::string_view rest_of_line() {
    size_t end = text_.find('\n', pos_);
    if (end == std::string_view::npos) end = text_.size();
    std::string_view line = text_.substr(pos_, end - pos_);
    pos_ = end;
    return line;
  }

  void read_comment(Challenge &formula) {
    std::string_view line = rest_of_line();
    // "c seed HEX" sets the seed; any other comment is ignored.
    std::string_view body = line.substr(1);
    if (body.empty() || !is_blank(body[0])) return;
    size_t start = body.find_first_not_of(" \t\r");
    if (start == std::string_view::npos || body.substr(start, 4) != "seed") return;
    std::string_view after = body.substr(start + 4);
    // "c seed 1" is separated and goes on to the hex check. "c seed: 1" is not, but its ':' keeps
    // it as a seed attempt, so it skips the parsing and ends up as the remembered unusable
    // comment.
    const bool separated = after.empty() || is_blank(after[0]);
    if (!separated && after[0] != ':' && after[0] != '=') return;  // "c seeds ...", "c seedling"
    std::optional<Seed> seed;
    if (separated) {
      size_t hex_start = after.find_first_not_of(" \t\r");
      std::string_view hex =
          hex_start == std::string_view::npos ? std::string_view{} : after.substr(hex_start);
      while (!hex.empty() && is_blank(hex.back())) hex.remove_suffix(1);
      seed = orvel_challenges::satisfiability::seed_from_hex(hex);
    }
    // Fuzzers and generators write "c seed 1", "c seed: 1" and the like: only the exact form
    // sets the seed, and the first other one is remembered for a note in case no seed is given.
    if (!seed) {
      if (unusable_seed_line_ == 0) {
        while (!line.empty() && is_blank(line.back())) line.remove_suffix(1);
        unusable_seed_ = shown(line);
        unusable_seed_line_ = line_;
      }
      return;
    }
    // Reached only with a usable seed, so an unusable comment before or after a good one is no
    // error, while a second usable one fails even if it is equal.
    if (have_seed_) fail("a second 'c seed' comment");
    formula.seed = *seed;
    have_seed_ = true;
  }

  void read_header(Challenge &formula, uint64_t &announced_clauses) {
    std::string_view line = rest_of_line();
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_blank(line[i])) ++i;
      size_t start = i;
      while (i < line.size() && !is_blank(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
    // Exactly four words are required, so anything after the clause count fails; blanks around the
    // words do not matter.
    if (words.size() != 4 || words[0] != "p" || words[1] != "cnf")
      fail("expected 'p cnf VARIABLES CLAUSES', found " + quoted(line));
    formula.variable_count = parse_count(words[2], "variable count");
    announced_clauses = parse_count(words[3], "clause count");
  }

  uint64_t parse_count(std::string_view word, const char *what) const {
    if (word.empty() || !std::all_of(word.begin(), word.end(), is_digit))
      fail(std::string("the ") + what + " of the 'p' line is not a number: " + quoted(word));
    uint64_t value = 0;
    for (char c : word) {
      uint64_t digit = static_cast<uint64_t>(c - '0');
      // Tests for overflow before multiplying. With value 1844674407370955161, the digit 5 gives
      // exactly UINT64_MAX and passes, while 6 lowers the bound to 1844674407370955160 and fails.
      if (value > (UINT64_MAX - digit) / 10)
        fail(std::string("the ") + what + " of the 'p' line is too large: " + quoted(word));
      value = value * 10 + digit;
    }
    return value;
  }

  // Returns 0 for the end of a clause, with pos_ just behind the digits. Each failure path sets
  // pos_ back to start, so that token() shows the whole word.
  int32_t read_literal(uint64_t variable_count) {
    size_t start = pos_;
    bool negative = false;
    if (text_[pos_] == '-') {
      negative = true;
      ++pos_;
    }
    uint64_t magnitude = 0;
    size_t digits_start = pos_;
    while (pos_ < text_.size() && is_digit(text_[pos_])) {
      magnitude = magnitude * 10 + static_cast<uint64_t>(text_[pos_] - '0');
      ++pos_;
      // Stopping just above 2^31 keeps magnitude far from 64-bit overflow however many digits
      // follow.
      if (magnitude > 0x80000000ULL) break;
    }
    bool ends_cleanly = pos_ == text_.size() || is_blank(text_[pos_]) || text_[pos_] == '\n';
    if (pos_ == digits_start || !ends_cleanly || magnitude > 0x80000000ULL) {
      pos_ = start;
      // The loop may have stopped in the middle of the digits, so the whole token is examined: all
      // digits means out of range, anything else is not a literal.
      if (magnitude > 0x80000000ULL && pos_ < text_.size()) {
        std::string_view t = token();
        if (std::all_of(t.begin() + (negative ? 1 : 0), t.end(), is_digit))
          fail("literal " + quoted(t) + " is outside the 32-bit range");
      }
      fail(quoted(token()) + " is not a literal (a nonzero integer) or the clause end 0");
    }
    // Only the negative side of int32_t reaches 2^31: -2147483648 fits and 2147483648 does not.
    if (magnitude == 0x80000000ULL && !negative) {
      pos_ = start;
      fail("literal " + quoted(token()) + " is outside the 32-bit range");
    }
    if (magnitude > variable_count) {
      pos_ = start;
      fail("literal " + std::string(token()) + " names a variable beyond the " +
           std::to_string(variable_count) + " of the 'p' line");
    }
    assert(magnitude <= 0x80000000ULL);
    // Negated in 64 bits because 2147483648 does not fit int32_t before its sign is changed.
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  }

  std::string_view text_;
  // This and note_ are references and text_ is a view, so the caller's objects must outlive the
  // scanner.
  const std::string &name_;
  const NoteSink &note_;
  size_t pos_ = 0;
  uint64_t line_ = 1;
  bool have_seed_ = false;
  std::string unusable_seed_;  // the first 'c seed' comment that is not a seed, as shown
  uint64_t unusable_seed_line_ = 0;
};

}  // namespace

// The scanner is a temporary that lives until read() returns, so its references to the arguments,
// a defaulted note included, stay valid throughout.
Challenge read_dimacs(std::string_view text, const std::string &name, const NoteSink &note) {
  return Scanner(text, name, note).read();
}

}  // namespace orvel::formats
