// Building the break counts and the per-clause words from the starting assignment.
#include "orvel-algorithms/src/satisfiability/drovane/break_counts.h"

#include <cassert>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// How many clauses ahead of its increment a break count is fetched (measured at 10^7
// variables, where the counts are 40 MB).
constexpr uint64_t kCountsAhead = 16;

}  // namespace

BreakCounts::BreakCounts(const SolverState &state, const PackedView &layout) {
  assert(fits(state));
  const uint64_t clause_count = state.working_clauses.size();
  const uint8_t *assignment = state.assignment.data();
  // No product can overflow: the packed copy already holds four words per clause.
  word_storage_.assign_zeroed(clause_count * ClauseWords::kWords);
  // One more slot than variables: the flip's spare, which absorbs the moves that do not count.
  break_storage_.assign_zeroed(state.assignment.size() + 1);
  // What a literal adds to its clause's truth word: its step when it is true, else nothing.
  const auto share = [assignment](PackedView::Literal literal) {
    const uint64_t v = PackedView::variable(literal);
    return assignment[v] == PackedView::value_making_true(literal) ? ClauseWords::literal_step(v)
                                                                   : 0;
  };
  const auto truth_of = [&layout, &share](uint64_t c) {
    const LiteralSpan<PackedView::Literal> clause = layout.clause(PackedView::key(c));
    if (clause.length == 3)  // the common length, without a loop
      return share(clause.literals[0]) + share(clause.literals[1]) + share(clause.literals[2]);
    uint32_t truth = 0;
    for (uint64_t i = 0; i < clause.length; ++i) truth += share(clause.literals[i]);
    return truth;
  };
  // The words are written in clause order, but the counts they raise lie scattered over 4 bytes
  // per variable. Once the counts outgrow the cache, a clause's words are written, and the count
  // its truth word names is fetched, kCountsAhead clauses before that count is raised (from the
  // word just written), so that many misses are in flight at once.
  uint32_t *words = word_storage_.data();
  uint32_t *breaks = break_storage_.data();
  const auto write_words = [&](uint64_t c) {
    const uint32_t truth = truth_of(c);
    assert(ClauseWords::true_count(truth) == state.true_count[c]);
    uint32_t *clause_words = &words[c * ClauseWords::kWords];
    clause_words[ClauseWords::kTruth] = truth;
    const uint64_t position = state.unsat_position[c];
    clause_words[ClauseWords::kPosition] =
        position == kNotUnsatisfied ? WordUnsatList::kAbsent : static_cast<uint32_t>(position);
    return truth;
  };
  const auto raise_count = [breaks](uint32_t truth) {
    if (ClauseWords::true_count(truth) == 1) ++breaks[ClauseWords::true_sum(truth)];
  };
  if (break_storage_.size() * sizeof(uint32_t) < kFetchCountsAheadFromBytes) {
    for (uint64_t c = 0; c < clause_count; ++c) raise_count(write_words(c));
    return;
  }
  const auto fetch_ahead = [&](uint64_t c) {
    __builtin_prefetch(&breaks[ClauseWords::true_sum(write_words(c))], 1);
  };
  const auto raise_written = [&](uint64_t c) {
    raise_count(words[c * ClauseWords::kWords + ClauseWords::kTruth]);
  };
  const uint64_t lead = clause_count < kCountsAhead ? clause_count : kCountsAhead;
  for (uint64_t c = 0; c < lead; ++c) fetch_ahead(c);
  for (uint64_t c = lead; c < clause_count; ++c) {
    fetch_ahead(c);
    raise_written(c - kCountsAhead);
  }
  for (uint64_t c = clause_count - lead; c < clause_count; ++c) raise_written(c);
}

void BreakCounts::hand_back(SolverState &state) const {
  const uint64_t clause_count = state.true_count.size();
  assert(word_storage_.size() == clause_count * ClauseWords::kWords);
  for (uint64_t c = 0; c < clause_count; ++c) {
    const uint32_t *words = &word_storage_[c * ClauseWords::kWords];
    state.true_count[c] = static_cast<uint8_t>(ClauseWords::true_count(words[ClauseWords::kTruth]));
    const uint32_t position = words[ClauseWords::kPosition];
    state.unsat_position[c] = position == WordUnsatList::kAbsent ? kNotUnsatisfied : position;
  }
}

}  // namespace orvel_algorithms::satisfiability::drovane
