// Reading the challenge a user names on the command line: DIMACS CNF (plain or gzip) or the
// Challenge JSON text form, told apart by content.
#pragma once

#include <string>

#include "challenges/satisfiability/challenge.h"

namespace orvel {

// `path` is a file name or "-" for standard input. Throws UsageError naming the input, the line
// where there is one, and the problem.
orvel_challenges::satisfiability::Challenge read_challenge_input(const std::string &path);

// The same for text already read; `name` is used in messages.
orvel_challenges::satisfiability::Challenge parse_challenge_text(const std::string &text, const std::string &name);

}  // namespace orvel
