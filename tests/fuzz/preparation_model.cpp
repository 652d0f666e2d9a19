// The oracles of preparation_model.h, written for clarity rather than speed.
#include "tests/fuzz/preparation_model.h"

#include <algorithm>
#include <cassert>
#include <unordered_map>

namespace drovane::fuzz {
namespace {

// |l| - 1 in 64 bits; literal 0 names no variable (all bits set).
uint64_t variable_of(int64_t literal) {
  return static_cast<uint64_t>(literal < 0 ? -literal : literal) - 1;
}

bool occurs_after(const std::vector<int32_t> &clause, size_t i, int64_t literal) {
  for (size_t j = i + 1; j < clause.size(); ++j)
    if (clause[j] == literal) return true;
  return false;
}

}  // namespace

PreparationOutcome model_preparation(uint64_t variable_count,
                                     const std::vector<std::vector<int32_t>> &clauses) {
  // +1: fixed true, -1: fixed false. A map, since the variable count may be huge.
  std::unordered_map<uint64_t, int> fixed;
  auto fix_of = [&](uint64_t v) {
    auto found = fixed.find(v);
    return found == fixed.end() ? 0 : found->second;
  };
  std::vector<std::vector<int32_t>> pending = clauses;
  for (;;) {
    std::vector<std::vector<int32_t>> working;
    bool unchanged = true;
    for (const std::vector<int32_t> &clause : pending) {
      std::vector<int32_t> kept;
      bool discarded = false;
      for (size_t i = 0; i < clause.size() && !discarded; ++i) {
        int64_t literal = clause[i];
        uint64_t v = variable_of(literal);
        if (v >= variable_count) return PreparationOutcome::failure;
        int fix = fix_of(v);
        if ((literal > 0 && fix > 0) || (literal < 0 && fix < 0) ||
            occurs_after(clause, i, -literal)) {
          discarded = true;
        } else if (fix != 0 || occurs_after(clause, i, literal)) {
          unchanged = false;  // a false or an earlier repeated literal is left out
        } else {
          kept.push_back(static_cast<int32_t>(literal));
        }
      }
      if (discarded) {
        unchanged = false;
      } else if (kept.size() == 1) {
        fixed[variable_of(kept[0])] = kept[0] > 0 ? 1 : -1;
        unchanged = false;
      } else if (kept.empty()) {
        return PreparationOutcome::contradiction;
      } else {
        working.push_back(std::move(kept));
      }
    }
    if (unchanged) break;
    pending = std::move(working);
  }
  return variable_count == 0 ? PreparationOutcome::failure : PreparationOutcome::prepared;
}

bool brute_force_satisfiable(uint64_t variable_count,
                             const std::vector<std::vector<int32_t>> &clauses) {
  // Each clause as two masks over the distinct valid variables: satisfied by assignment a when
  // (a & positive) | (~a & negative) is not empty.
  std::vector<uint64_t> variables;
  std::vector<std::pair<uint32_t, uint32_t>> masks;
  for (const std::vector<int32_t> &clause : clauses) {
    uint32_t positive = 0, negative = 0;
    for (int32_t literal : clause) {
      uint64_t v = variable_of(literal);
      if (v >= variable_count) continue;
      auto found = std::find(variables.begin(), variables.end(), v);
      size_t index = static_cast<size_t>(found - variables.begin());
      if (found == variables.end()) {
        assert(variables.size() < kMaxBruteForceVariables);
        variables.push_back(v);
      }
      (literal > 0 ? positive : negative) |= uint32_t{1} << index;
    }
    masks.emplace_back(positive, negative);
  }
  for (uint64_t a = 0; a < (uint64_t{1} << variables.size()); ++a) {
    uint32_t assignment = static_cast<uint32_t>(a);
    bool all = true;
    for (auto [positive, negative] : masks) {
      if (((assignment & positive) | (~assignment & negative)) == 0) {
        all = false;
        break;
      }
    }
    if (all) return true;
  }
  return false;
}

}  // namespace drovane::fuzz
