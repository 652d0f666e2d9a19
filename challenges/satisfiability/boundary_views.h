// Read-only views of a challenge in its boundary memory form: only addresses and counts are
// read, never the capacities.
#pragma once

#include <cstdint>

#include "abi/plugin_abi.h"

namespace orvel_challenges::satisfiability {

class ClauseView {
 public:
  explicit ClauseView(const DrovaneClause &clause) : clause_(clause) {}
  uint64_t size() const { return clause_.length; }
  const int32_t *begin() const { return clause_.literals; }
  const int32_t *end() const { return clause_.literals + clause_.length; }
  int32_t operator[](uint64_t i) const { return clause_.literals[i]; }

 private:
  const DrovaneClause &clause_;
};

class ChallengeView {
 public:
  explicit ChallengeView(const DrovaneChallenge &challenge) : challenge_(challenge) {}
  uint64_t variable_count() const { return challenge_.variable_count; }
  uint64_t clause_count() const { return challenge_.clause_count; }
  ClauseView clause(uint64_t i) const { return ClauseView(challenge_.clauses[i]); }
  const uint8_t *seed() const { return challenge_.seed; }

  // Bytes 0 to 7 of the seed as one little-endian integer: all of the seed the solver uses.
  uint64_t seed_u64() const {
    uint64_t x = 0;
    for (unsigned b = 0; b < 8; ++b) x |= static_cast<uint64_t>(challenge_.seed[b]) << (8 * b);
    return x;
  }

 private:
  const DrovaneChallenge &challenge_;
};

}  // namespace orvel_challenges::satisfiability
