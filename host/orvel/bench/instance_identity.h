// What identifies an instance across renaming, recompression and reformatting: the SHA-256 of
// its decompressed bytes, and that of its clauses in a normal text form, so that results of two
// files that hold one instance can be told apart from results of two instances.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "host/orvel/bench/bench_statistics.h"

namespace orvel {

struct InstanceIdentity {
  std::string content_sha256;  // of the decompressed bytes; empty for a generated instance
  std::string clauses_sha256;  // of normal_clause_text
};

// The clauses as DIMACS literals with single spaces, each clause ended by 0, without comment or
// header lines: "1 -2 0 2 3 0". It is the text of a DIMACS file with its comment and header
// lines left out and every run of white space made one space, trimmed, for any file whose
// literals are written as plain decimal integers.
std::string normal_clause_text(const orvel_challenges::satisfiability::Challenge &challenge);

// The SHA-256 of normal_clause_text, computed piece by piece.
std::string clauses_sha256(const orvel_challenges::satisfiability::Challenge &challenge);

// Notes naming the instance files of `records` that hold one instance under different names (the
// same clause digest): "a.cnf and b.cnf.xz are one instance (clauses SHA-256 0123abcd...)". The
// runs of each still count in their own rows.
std::vector<std::string> same_instance_notes(const std::vector<BenchRecord> &records);

}  // namespace orvel
