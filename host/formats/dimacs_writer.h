// The DIMACS CNF form of a Challenge, as orvel generate writes it; dimacs_reader.h reads it back.
#pragma once

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/text_output.h"

namespace orvel::formats {

// "c seed <64 lowercase hex digits>", "p cnf N M", then one clause a line ending in " 0", in
// the challenge's clause order. Literals are written as stored, without any check.
void write_dimacs(const orvel_challenges::satisfiability::Challenge &challenge,
                  orvel_challenges::satisfiability::TextOutput &out);

}  // namespace orvel::formats
