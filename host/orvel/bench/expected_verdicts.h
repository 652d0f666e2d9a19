// The verdict an instance is known to have, SAT or UNSAT: from a file of "instance verdict"
// lines (--expected FILE) or from the instance's own "c status" comment, so that a table can
// count correct, wrong and unknown answers and take the solve rate over the instances that can
// be solved.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orvel {

// "SAT" or "UNSAT" for the words that name them (SAT, SATISFIABLE, UNSAT, UNSATISFIABLE, in any
// case); none for UNKNOWN and every other word.
std::optional<std::string> verdict_of_word(std::string_view word);

// The verdict a DIMACS text states in a comment line "c status VERDICT" (also "c status:
// VERDICT" and "c status = VERDICT"), looked for among the comment lines before the first
// clause; none without one, or for UNKNOWN.
std::optional<std::string> status_comment(std::string_view text);

struct ExpectedVerdict {
  std::string instance;  // as written: a path, a file name or a SHA-256 of the instance
  std::string verdict;   // "SAT" or "UNSAT"; an UNKNOWN line is not kept
  std::string source;    // "FILE:LINE"
};

// Reads "instance verdict" lines (white space between them; blank lines and lines starting with
// # are skipped). Throws UsageError naming the file and line of a line that is not one.
std::vector<ExpectedVerdict> read_expected_verdicts(const std::string &path);

// The expected verdict of the instance file `path` whose digests are `content_sha256` and
// `clauses_sha256`: the line naming it by the same path, by the path from the expected file's
// directory, by either digest, or by its file name alone; none when no line names it.
const ExpectedVerdict *expected_verdict_of(const std::vector<ExpectedVerdict> &verdicts,
                                           const std::string &expected_file,
                                           const std::string &path,
                                           const std::string &content_sha256,
                                           const std::string &clauses_sha256);

}  // namespace orvel
