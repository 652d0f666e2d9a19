// What the tests' stand-in plug-ins share: a static error value with a fixed message, the
// report through the host's callback, and an exhaustive search that solves the tests' small
// instances. Header-only; each plug-in is one shared object of its own.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "abi/plugin_abi.h"

namespace stand_in {

// An error value whose release does nothing and whose message is `Text`, a string literal
// wrapped in a struct (Text::kMessage, Text::kLength).
template <class Text>
struct StaticError {
  static const char *message(const void *, uint64_t *length) {
    *length = Text::kLength;
    return Text::kMessage;
  }
  static void release(void *) {}
  static constexpr DrovaneErrorOps kOps = {release, message};
  const DrovaneErrorOps *ops = &kOps;

  DrovaneErrorValue value() const { return reinterpret_cast<DrovaneErrorValue>(this); }
};

// The hyperparameter text, which names what a stand-in does, released as a plug-in must.
inline std::string take_behaviour(DrovaneHyperparameterText *text) {
  std::string behaviour;
  if (text->capacity != DROVANE_NO_TEXT_CAPACITY) {
    behaviour.assign(reinterpret_cast<const char *>(text->bytes), text->length);
    if (text->capacity != 0) heap_release(text->bytes, text->capacity, 1);
  }
  return behaviour;
}

inline DrovaneErrorValue report(DrovaneSaveSolution save, std::vector<uint8_t> &assignment) {
  DrovaneSolution solution{assignment.size(), assignment.data(), assignment.size()};
  auto call = reinterpret_cast<DrovaneSaveSolutionCall>(save.ops[DROVANE_SAVE_SOLUTION_CALL_WORD]);
  return call(save.object, &solution);
}

// Whether `assignment` satisfies every clause of the challenge.
inline bool satisfies(const DrovaneChallenge *challenge, const std::vector<uint8_t> &assignment) {
  for (uint64_t c = 0; c < challenge->clause_count; ++c) {
    bool any = false;
    const DrovaneClause &clause = challenge->clauses[c];
    for (uint64_t i = 0; i < clause.length && !any; ++i) {
      const int32_t literal = clause.literals[i];
      any = (assignment[static_cast<uint64_t>(std::abs(literal)) - 1] == 1) == (literal > 0);
    }
    if (!any) return false;
  }
  return true;
}

// A satisfying assignment by exhaustive search, for instances of at most 20 variables.
inline bool brute_force(const DrovaneChallenge *challenge, std::vector<uint8_t> &assignment) {
  const uint64_t n = challenge->variable_count;
  if (n > 20) return false;
  for (uint64_t bits = 0; bits < (uint64_t{1} << n); ++bits) {
    for (uint64_t v = 0; v < n; ++v) assignment[v] = (bits >> v) & 1;
    if (satisfies(challenge, assignment)) return true;
  }
  return false;
}

}  // namespace stand_in
