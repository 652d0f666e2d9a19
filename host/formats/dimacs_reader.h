// Reading a CNF formula in DIMACS form: comment lines "c ...", one "p cnf VARIABLES CLAUSES" line,
// then clauses as literals ending in 0 (a clause may span lines, a line may hold several). A
// comment "c seed <64 hex digits>" gives the instance seed; a line "%" ends the formula, as in
// the SATLIB collections.
#pragma once

#include <string>
#include <string_view>

#include "challenges/satisfiability/challenge.h"

namespace orvel::formats {

// Parses `text` into a Challenge whose seed is all zero unless a seed comment gives it. Every
// failure throws InputError "NAME:LINE: problem". The formula must match its p line exactly: no
// literal beyond the variable count, as many clauses as announced.
orvel_challenges::satisfiability::Challenge read_dimacs(std::string_view text, const std::string &name);

}  // namespace orvel::formats
