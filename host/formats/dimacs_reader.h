// Reading a CNF formula in DIMACS form: comment lines "c ...", one "p cnf VARIABLES CLAUSES" line,
// then clauses as literals ending in 0 (a clause may span lines, a line may hold several). A
// comment "c seed <64 hex digits>" gives the instance seed (any other comment, "c seed 1" among
// them, is a comment); a line "%" ends the formula, as in the SATLIB collections.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.h"
#include "host/formats/input_text.h"

namespace orvel::formats {

// Receives "NAME:LINE: remark" for what is read but worth a word: a 'c seed' comment that is not
// a seed, when no real one follows (once per input).
using NoteSink = std::function<void(const std::string &)>;

// Parses `text` into a Challenge whose seed is all zero unless a seed comment gives it. Every
// failure throws InputError "NAME:LINE: problem". The formula must match its p line exactly: no
// literal beyond the variable count, as many clauses as announced.
orvel_challenges::satisfiability::Challenge read_dimacs(std::string_view text,
                                                        const std::string &name,
                                                        const NoteSink &note = {});

// The same for an input read piece by piece (named as the reader names it): a formula of any size
// is read without holding its text, and bad bytes are refused where they stand.
orvel_challenges::satisfiability::Challenge read_dimacs(InputReader &input,
                                                        const NoteSink &note = {});

}  // namespace orvel::formats
