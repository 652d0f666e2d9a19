// The boundary memory form of a Challenge, as a host hands it to the plug-in: the one owner of
// that form on the host side.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "abi/plugin_abi.h"
#include "challenges/satisfiability/challenge.h"

namespace orvel_challenges::satisfiability {

// A DrovaneChallenge and its clause headers over the literals of a Challenge. The literals are
// not copied: the headers point into the Challenge's own storage, and the plug-in only reads
// through these addresses. Moving keeps every address valid (the header storage, and an owned
// Challenge, move with the object).
class BoundaryChallenge {
 public:
  // The form of `challenge`, which must outlive this object and stay unchanged while it is in
  // use (a host hands over the instance it has read or generated without copying it).
  explicit BoundaryChallenge(const Challenge &challenge);
  // The form of a challenge this object takes over: a temporary, or one the caller gives up.
  explicit BoundaryChallenge(Challenge &&challenge);
  // The form of a challenge of these clauses, written out by hand as tests and fuzzers do.
  BoundaryChallenge(const Seed &seed, uint64_t variable_count,
                    const std::vector<std::vector<int32_t>> &clauses);
  BoundaryChallenge(const BoundaryChallenge &) = delete;
  BoundaryChallenge &operator=(const BoundaryChallenge &) = delete;
  BoundaryChallenge(BoundaryChallenge &&) noexcept = default;
  BoundaryChallenge &operator=(BoundaryChallenge &&) noexcept = default;

  const DrovaneChallenge *get() const { return &form_; }
  // The record the form points into.
  const Challenge &challenge() const { return *record_; }
  uint64_t variable_count() const { return form_.variable_count; }

 private:
  void build();

  std::unique_ptr<const Challenge> owned_;  // only when taken over
  const Challenge *record_;
  std::vector<DrovaneClause> headers_;
  DrovaneChallenge form_{};
};

}  // namespace orvel_challenges::satisfiability
