// Writing a Challenge as DIMACS CNF through one buffered writer.
#include "host/formats/dimacs_writer.h"

#include "challenges/satisfiability/seed_text.h"

namespace orvel::formats {

using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::ClauseTable;
using orvel_challenges::satisfiability::seed_to_hex;
using orvel_challenges::satisfiability::TextOutput;

// Streams the seed comment, the problem line and the clauses straight into the caller's writer, so
// no whole text is built here. The clause count in the problem line comes from the same table the
// loop walks, so the two agree. An empty clause becomes a line holding just 0.
void write_dimacs(const Challenge &challenge, TextOutput &out) {
  out.put("c seed ");
  out.put(seed_to_hex(challenge.seed));
  out.put("\np cnf ");
  out.put_integer(challenge.variable_count);
  out.put(' ');
  out.put_integer(challenge.clauses.size());
  out.put('\n');
  const ClauseTable &clauses = challenge.clauses;
  for (uint64_t i = 0; i < clauses.size(); ++i) {
    for (int32_t literal : clauses[i]) {
      out.put_int32(literal);
      out.put(' ');
    }
    out.put("0\n");
  }
}

}  // namespace orvel::formats
