// A single forward scan over the bytes, piece by piece as they are read: no iostreams and no
// per-token strings, so that a million-variable instance reads at memory speed, and nothing but
// the formula is held, so that a file that is no CNF is refused at its first bad byte.
#include "host/formats/dimacs_reader.h"

#include <algorithm>
#include <cassert>
#include <optional>
#include <vector>

#include "challenges/satisfiability/seed_text.h"
#include "challenges/satisfiability/utf8_text.h"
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

constexpr std::size_t kShownToken = 32;

// A shortened copy of a token for messages, its control characters and invalid UTF-8 escaped.
std::string shown(std::string_view token) {
  std::string text =
      orvel_challenges::satisfiability::escape_for_message(token.substr(0, kShownToken));
  if (token.size() > kShownToken) text += "...";
  return text;
}

std::string quoted(std::string_view token) { return "'" + shown(token) + "'"; }

// The pieces of the text, one after another; an empty piece ends it.
using Pieces = std::function<std::string_view()>;

// Lines kept of a comment (for its seed) and of the 'p' line: longer ones are read past.
constexpr std::size_t kKeptComment = 512;
constexpr std::size_t kKeptHeader = 4096;

class Scanner {
 public:
  Scanner(Pieces pieces, const std::string &name, const NoteSink &note)
      : pieces_(std::move(pieces)), name_(name), note_(note) {}

  Challenge read() {
    Challenge formula;
    bool have_header = false;
    uint64_t announced_clauses = 0;
    std::vector<int32_t> clause;
    uint64_t clause_start_line = 0;
    for (int c = peek(); c >= 0; c = peek()) {
      if (c == '\n') {
        ++pos_;
        ++line_;
        line_start_ = true;
        continue;
      }
      if (is_blank(static_cast<char>(c))) {
        ++pos_;
        continue;
      }
      if (c == 'c' && line_start_) {
        read_comment(formula);
        continue;
      }
      if (c == 'p' && line_start_) {
        if (have_header) fail("a second 'p' line");
        read_header(formula, announced_clauses);
        have_header = true;
        continue;
      }
      if (c == '%' && line_start_) break;  // SATLIB end marker; the rest is not read
      line_start_ = false;
      if (!have_header)
        fail("expected the 'p cnf VARIABLES CLAUSES' line before any clause, found " +
             quoted(token()));
      if (clause.empty()) clause_start_line = line_;
      int32_t literal = read_literal(formula.variable_count);
      if (literal != 0) {
        clause.push_back(literal);
        continue;
      }
      if (formula.clauses.size() == announced_clauses)
        fail("more clauses than the " + std::to_string(announced_clauses) + " of the 'p' line");
      formula.clauses.push_back(clause);
      clause.clear();
    }
    if (!have_header) {
      if (total_ == 0) fail_in(name_, "empty input: no 'p cnf VARIABLES CLAUSES' line");
      fail("no 'p cnf VARIABLES CLAUSES' line");
    }
    if (!clause.empty())
      fail_at(name_, clause_start_line, "the last clause does not end with 0 (truncated input?)");
    if (formula.clauses.size() != announced_clauses)
      fail("the input ends after " + std::to_string(formula.clauses.size()) + " of the " +
           std::to_string(announced_clauses) + (announced_clauses == 1 ? " clause" : " clauses") +
           " of the 'p' line (truncated input?)");
    if (!have_seed_ && unusable_seed_line_ != 0 && note_)
      note_(name_ + ":" + std::to_string(unusable_seed_line_) + ": the comment '" + unusable_seed_ +
            "' does not give 64 hexadecimal digits; it is read as a comment and the file's seed is "
            "all zero");
    return formula;
  }

 private:
  [[noreturn]] void fail(const std::string &problem) const { fail_at(name_, line_, problem); }

  // The byte at the current position, or -1 at the end of the text.
  int peek() {
    if (pos_ < piece_.size()) return static_cast<unsigned char>(piece_[pos_]);
    return refill();
  }

  int refill() {
    while (pos_ >= piece_.size()) {
      if (ended_) return -1;
      piece_ = pieces_();
      pos_ = 0;
      if (piece_.empty()) {
        ended_ = true;
        return -1;
      }
      total_ += piece_.size();
    }
    return static_cast<unsigned char>(piece_[pos_]);
  }

  // The whitespace-delimited token at the current position, for a message that ends the
  // reading: consumed, and no more of it than a message shows.
  std::string token() {
    std::string text;
    for (int c = peek();
         c >= 0 && !is_blank(static_cast<char>(c)) && c != '\n' && text.size() <= kShownToken;
         c = peek()) {
      text += static_cast<char>(c);
      ++pos_;
    }
    return text;
  }

  // Reads up to the end of the line (not its newline), keeping at most `keep` bytes of it;
  // `whole` says whether it was kept whole.
  std::string rest_of_line(std::size_t keep, bool &whole) {
    std::string kept;
    std::size_t length = 0;
    while (peek() >= 0) {
      const std::string_view rest = piece_.substr(pos_);
      const std::size_t end = rest.find('\n');
      const std::string_view part = rest.substr(0, end);
      if (kept.size() < keep) kept.append(part.substr(0, keep - kept.size()));
      length += part.size();
      pos_ += part.size();
      if (end != std::string_view::npos) break;
    }
    whole = length <= keep;
    return kept;
  }

  void read_comment(Challenge &formula) {
    bool whole = false;
    const std::string kept = rest_of_line(kKeptComment, whole);
    std::string_view line = kept;
    // "c seed HEX" sets the seed; any other comment is ignored.
    std::string_view body = line.substr(1);
    if (body.empty() || !is_blank(body[0])) return;
    size_t start = body.find_first_not_of(" \t\r");
    if (start == std::string_view::npos || body.substr(start, 4) != "seed") return;
    std::string_view after = body.substr(start + 4);
    const bool separated = after.empty() || is_blank(after[0]);
    if (!separated && after[0] != ':' && after[0] != '=') return;  // "c seeds ...", "c seedling"
    std::optional<Seed> seed;
    if (separated && whole) {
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
    if (have_seed_) fail("a second 'c seed' comment");
    formula.seed = *seed;
    have_seed_ = true;
  }

  void read_header(Challenge &formula, uint64_t &announced_clauses) {
    bool whole = false;
    const std::string kept = rest_of_line(kKeptHeader, whole);
    const std::string_view line = kept;
    if (!whole) fail("the 'p' line is longer than " + std::to_string(kKeptHeader) + " bytes");
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
      while (i < line.size() && is_blank(line[i])) ++i;
      size_t start = i;
      while (i < line.size() && !is_blank(line[i])) ++i;
      if (i > start) words.push_back(line.substr(start, i - start));
    }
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

  int32_t read_literal(uint64_t variable_count) {
    bool negative = false;
    int c = peek();
    if (c == '-') {
      negative = true;
      ++pos_;
      c = peek();
    }
    uint64_t magnitude = 0;
    std::size_t digits = 0;
    while (c >= '0' && c <= '9') {
      magnitude = magnitude * 10 + static_cast<uint64_t>(c - '0');
      ++pos_;
      ++digits;
      if (magnitude > 0x80000000ULL) break;
      c = peek();
    }
    c = peek();
    const bool ends_cleanly = c < 0 || is_blank(static_cast<char>(c)) || c == '\n';
    // What was read so far, as written (the sign, the leading zeros and the digits), for a
    // message only.
    const auto consumed = [&] {
      const std::string digit_text = std::to_string(magnitude);
      return std::string(negative ? "-" : "") +
             std::string(digits - std::min(digits, digit_text.size()), '0') +
             (digits == 0 ? "" : digit_text);
    };
    if (digits == 0 || !ends_cleanly || magnitude > 0x80000000ULL) [[unlikely]] {
      const std::string whole = consumed() + token();
      if (magnitude > 0x80000000ULL &&
          std::all_of(whole.begin() + (negative ? 1 : 0), whole.end(), is_digit))
        fail("literal " + quoted(whole) + " is outside the 32-bit range");
      fail(quoted(whole) + " is not a literal (a nonzero integer) or the clause end 0");
    }
    if (magnitude == 0x80000000ULL && !negative) [[unlikely]]
      fail("literal " + quoted(consumed()) + " is outside the 32-bit range");
    if (magnitude > variable_count) [[unlikely]]
      fail("literal " + consumed() + " names a variable beyond the " +
           std::to_string(variable_count) + " of the 'p' line");
    assert(magnitude <= 0x80000000ULL);
    return negative ? static_cast<int32_t>(-static_cast<int64_t>(magnitude))
                    : static_cast<int32_t>(magnitude);
  }

  Pieces pieces_;
  std::string_view piece_;
  std::size_t pos_ = 0;
  bool ended_ = false;
  uint64_t total_ = 0;
  const std::string &name_;
  const NoteSink &note_;
  uint64_t line_ = 1;
  bool line_start_ = true;  // nothing but blanks since the last newline
  bool have_seed_ = false;
  std::string unusable_seed_;  // the first 'c seed' comment that is not a seed, as shown
  uint64_t unusable_seed_line_ = 0;
};

}  // namespace

Challenge read_dimacs(std::string_view text, const std::string &name, const NoteSink &note) {
  if (starts_with_byte_order_mark(text)) fail_at(name, 1, kByteOrderMarkProblem);
  bool given = false;
  return Scanner(
             [&]() -> std::string_view {
               if (given) return {};
               given = true;
               return text;
             },
             name, note)
      .read();
}

Challenge read_dimacs(InputReader &input, const NoteSink &note) {
  if (starts_with_byte_order_mark(input.peek(3))) fail_at(input.name(), 1, kByteOrderMarkProblem);
  return Scanner([&] { return input.next(); }, input.name(), note).read();
}

}  // namespace orvel::formats
