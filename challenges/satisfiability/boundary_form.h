// The boundary memory form of a Challenge, as the host hands it to the plug-in.
#pragma once

#include <vector>

#include "abi/plugin_abi.h"
#include "challenges/satisfiability/challenge.h"

namespace orvel_challenges::satisfiability {

// A DrovaneChallenge and its clause headers over the literals of a Challenge. The literals are
// not copied: the headers point into the Challenge, which must outlive this object and stay
// unchanged while it is in use. The plug-in only reads through these addresses. Moving keeps
// every address valid (the header storage moves with the object).
class BoundaryChallenge {
 public:
  explicit BoundaryChallenge(const Challenge &challenge);
  BoundaryChallenge(const BoundaryChallenge &) = delete;
  BoundaryChallenge &operator=(const BoundaryChallenge &) = delete;
  BoundaryChallenge(BoundaryChallenge &&) noexcept = default;
  BoundaryChallenge &operator=(BoundaryChallenge &&) noexcept = default;

  const DrovaneChallenge *get() const { return &challenge_; }

 private:
  std::vector<DrovaneClause> headers_;
  DrovaneChallenge challenge_{};
};

}  // namespace orvel_challenges::satisfiability
