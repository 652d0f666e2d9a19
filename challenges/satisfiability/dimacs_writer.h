// The DIMACS CNF form of a Challenge, as orvel generate writes it.
#pragma once

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/text_output.h"

namespace orvel_challenges::satisfiability {

// "c seed <64 lowercase hex digits>", "p cnf N M", then one clause a line ending in " 0", in
// the challenge's clause order. Literals are written as stored, without any check.
void write_dimacs(const Challenge &challenge, TextOutput &out);

}  // namespace orvel_challenges::satisfiability
