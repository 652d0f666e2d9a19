// The uniform and offset representations of ClauseTable.
#include "challenges/satisfiability/clause_table.h"

#include <utility>

namespace orvel_challenges::satisfiability {

// Builds and compares clause tables that start with one common length and change to explicit end
// offsets when push_back meets a different length. That change is one-way.
ClauseTable ClauseTable::uniform(LiteralBuffer literals, uint64_t length) {
  assert(length == 0 ? literals.empty() : literals.size() % length == 0);
  ClauseTable table;
  table.uniform_length_ = length;
  table.uniform_count_ = length == 0 ? 0 : literals.size() / length;
  table.literals_ = std::move(literals);
  return table;
}

void ClauseTable::push_back(std::span<const int32_t> clause) {
  if (uniform_ && uniform_count_ == 0) uniform_length_ = clause.size();
  // Must run before the insertion, while the stored clauses still share one length. Two clauses of
  // 3 literals give ends 3 and 6; adding one of 2 appends 8.
  if (uniform_ && clause.size() != uniform_length_) materialise_offsets();
  literals_.insert(literals_.end(), clause.begin(), clause.end());
  if (uniform_)
    ++uniform_count_;
  else
    ends_.push_back(literals_.size());
}

void ClauseTable::materialise_offsets() {
  ends_.reserve(uniform_count_ + 1);
  for (uint64_t i = 1; i <= uniform_count_; ++i) ends_.push_back(i * uniform_length_);
  uniform_ = false;
}

bool operator==(const ClauseTable &a, const ClauseTable &b) {
  if (a.size() != b.size() || a.literals_ != b.literals_) return false;
  // Comparing starts is enough, since equal literal arrays also end the last clause alike.
  for (uint64_t i = 0; i < a.size(); ++i)
    if (a.start(i) != b.start(i)) return false;
  return true;
}

}  // namespace orvel_challenges::satisfiability
