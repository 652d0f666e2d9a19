// Challenge: one instance of the satisfiability challenge in conjunctive normal form.
#pragma once

#include <cstdint>
#include <vector>

#include "challenges/satisfiability/clause_table.h"
#include "challenges/satisfiability/track.h"
#include "random/fast_stream.h"

namespace orvel_challenges::satisfiability {

using Seed = drovane::random::Seed;

// Literal L names variable |L| - 1; L > 0 asks for it to be true, L < 0 for it to be false.
// A literal 0 or one beyond variable_count is not rejected here: the records carry what they
// are given, and the solver stops on such a literal when it uses it.
struct Challenge {
  Seed seed{};
  uint64_t variable_count = 0;
  ClauseTable clauses;

  // The instance of `seed` and `track`: three literals per clause, a pure function of both.
  // Throws ChallengeError on an empty variable range or a literal table too big to address.
  static Challenge generate_instance(const Seed &seed, const Track &track);

  // The instance of these clauses, written out one by one (by hand, as tests and fuzzers do).
  static Challenge from_clauses(const Seed &seed, uint64_t variable_count,
                                const std::vector<std::vector<int32_t>> &clauses) {
    Challenge challenge{seed, variable_count, {}};
    for (const std::vector<int32_t> &clause : clauses) challenge.clauses.push_back(clause);
    return challenge;
  }

  friend bool operator==(const Challenge &, const Challenge &) = default;
};

}  // namespace orvel_challenges::satisfiability
