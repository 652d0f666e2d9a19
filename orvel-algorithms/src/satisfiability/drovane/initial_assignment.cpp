// Initial assignment: instance statistics, each variable's starting value from the balance of
// its occurrences, and the clause bookkeeping the search starts from.
#include <cmath>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "orvel-algorithms/src/satisfiability/drovane/search_constants.h"
#include "platform/failure.h"
#include "random/sampling.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// Count and summed clause length of one occurrence list.
struct Occurrences {
  uint64_t count;
  uint64_t length_sum;
};

Occurrences measure(const OccurrenceList &list, const ClauseList &clauses) {
  uint64_t length_sum = 0;
  for (uint64_t c : list) length_sum += clauses[c].size();
  return {list.size(), length_sum};
}

// The same when every clause in the list has `length` literals: the sum is the count times
// that length (also where it wraps, as the sum would), with no clause read.
Occurrences measure_uniform(const OccurrenceList &list, uint64_t length) {
  return {list.size(), list.size() * length};
}

// The length most working clauses have, if any length has a majority (0 otherwise, and without
// clauses): one pass of a majority vote, then a count of the candidate.
uint64_t majority_length(const ClauseList &clauses) {
  uint64_t candidate = 0, lead = 0;
  for (const Clause &clause : clauses) {
    if (lead == 0) candidate = clause.size();
    lead = clause.size() == candidate ? lead + 1 : lead - 1;
  }
  uint64_t count = 0;
  for (const Clause &clause : clauses) count += clause.size() == candidate ? 1 : 0;
  return 2 * count > clauses.size() ? candidate : 0;
}

// Every weighted sum below is two separately rounded products added together, and every count
// is converted to a double before it is divided.
double polarity_score(const Occurrences &pos, const Occurrences &neg, double unbalanced_score) {
  if (neg.count == 0) return unbalanced_score;
  const double r = static_cast<double>(pos.count) / static_cast<double>(neg.count);
  const double s = neg.length_sum == 0
                       ? r
                       : static_cast<double>(pos.length_sum) / static_cast<double>(neg.length_sum);
  return kCountWeight * r + kLengthWeight * s;
}

double true_probability(const Occurrences &pos, const Occurrences &neg) {
  const uint64_t count = pos.count + neg.count;
  if (count == 0) return 0.5;
  const uint64_t length_sum = pos.length_sum + neg.length_sum;
  const double count_share = static_cast<double>(pos.count) / static_cast<double>(count);
  const double length_share =
      static_cast<double>(pos.length_sum) / static_cast<double>(length_sum > 1 ? length_sum : 1);
  return kCountWeight * count_share + kLengthWeight * length_share;
}

// Variables ahead of the one being measured: the lists of the farther ones, the clauses in the
// lists of the nearer ones. A prefetch changes nothing else.
constexpr uint64_t kVariablesAhead = 4;

void prefetch_ahead(const SolverState &state, uint64_t v, uint64_t variable_count) {
  if (v + 2 * kVariablesAhead < variable_count) {
    __builtin_prefetch(state.pos_occurrences[v + 2 * kVariablesAhead].data());
    __builtin_prefetch(state.neg_occurrences[v + 2 * kVariablesAhead].data());
  }
  if (v + kVariablesAhead < variable_count) {
    for (uint64_t c : state.pos_occurrences[v + kVariablesAhead])
      __builtin_prefetch(&state.working_clauses[c]);
    for (uint64_t c : state.neg_occurrences[v + kVariablesAhead])
      __builtin_prefetch(&state.working_clauses[c]);
  }
}

}  // namespace

InstanceStatistics compute_statistics(uint64_t variable_count, uint64_t clause_count) {
  if (variable_count == 0) ::drovane::platform::raise_failure("attempt to divide by zero");
  // The multiplication wraps as unsigned 64-bit arithmetic does; the count is the challenge's,
  // before preparation.
  return {clause_count * 100 / variable_count,
          static_cast<double>(variable_count) / kSizeRatioVariables};
}

void draw_initial_assignment(SolverState &state, uint64_t variable_count,
                             const InstanceStatistics &statistics, FastStream &rng) {
  HeapVector<uint8_t> &assignment = state.assignment;
  assignment.assign_zeroed(variable_count);

  // The score threshold that decides which variables draw, in exactly this order of rounded
  // operations.
  const double a = (static_cast<double>(statistics.density_percent) - kThresholdDensity) *
                   kThresholdDensityScale;
  const double b = std::fmax(std::log(statistics.size_ratio), 0.0) + 1.0;
  const double threshold = b * a + kThresholdBase;
  const double unbalanced_score = threshold + 1.0;

  // Variables in ascending order; a draw is made exactly when the score exceeds the
  // threshold, and none at all for a probability of 1. The length sums would read clauses
  // scattered over the whole list. When most clauses have the same length L (every generated
  // instance), a variable none of whose clauses is of another length has the sums count times L;
  // only the variables of the other clauses are marked in `assignment` (still all 0 here, and
  // written only for the variable at hand) and measured clause by clause. Their clauses, and
  // those of every variable when no length has a majority, are fetched a little ahead, so that
  // the misses overlap.
  constexpr uint8_t kMeasured = 2;
  const uint64_t length = majority_length(state.working_clauses);
  if (length != 0) {
    for (const Clause &clause : state.working_clauses) {
      if (clause.size() == length) continue;
      for (int32_t literal : clause) assignment[variable_of(literal)] = kMeasured;
    }
  }
  for (uint64_t v = 0; v < variable_count; ++v) {
    const OccurrenceList &pos_list = state.pos_occurrences[v];
    const OccurrenceList &neg_list = state.neg_occurrences[v];
    Occurrences pos, neg;
    if (length != 0 && assignment[v] != kMeasured) {
      pos = measure_uniform(pos_list, length);
      neg = measure_uniform(neg_list, length);
    } else {
      if (length == 0) prefetch_ahead(state, v, variable_count);
      pos = measure(pos_list, state.working_clauses);
      neg = measure(neg_list, state.working_clauses);
    }
    assignment[v] = 0;
    if (polarity_score(pos, neg, unbalanced_score) <= threshold) continue;
    assignment[v] = ::drovane::random::bernoulli(rng, true_probability(pos, neg)) ? 1 : 0;
  }

  // The fixed values come after all draws, which they therefore do not affect.
  for (uint64_t v = 0; v < variable_count; ++v) {
    if (state.fixed_true[v] != 0) assignment[v] = 1;
    if (state.fixed_false[v] != 0) assignment[v] = 0;
  }
}

template <class Count>
void build_clause_bookkeeping(SolverState &state) {
  const ClauseList &clauses = state.working_clauses;
  const HeapVector<uint8_t> &assignment = state.assignment;
  const uint64_t clause_count = clauses.size();

  HeapVector<Count> &true_count = state.true_counts<Count>();
  true_count.assign_zeroed(clause_count);
  // The lists' addresses are held here and a clause's count is summed in a register: a count
  // written through a byte pointer could otherwise be taken to change the lists, and every
  // literal would read their addresses again.
  const uint8_t *values = assignment.data();
  Count *counts = true_count.data();
  const Clause *clause_data = clauses.data();
  for (uint64_t c = 0; c < clause_count; ++c) {
    Count count = 0;
    for (int32_t literal : clause_data[c])
      count += (values[variable_of(literal)] != 0) == (literal > 0) ? 1 : 0;
    counts[c] = count;
  }

  state.unsat_clauses.reserve(clause_count);
  state.unsat_position.assign_filled(clause_count, kNotUnsatisfied);
  for (uint64_t c = 0; c < clause_count; ++c) {
    if (true_count[c] != 0) continue;
    state.unsat_position[c] = state.unsat_clauses.size();
    state.unsat_clauses.push_back_reserved(c);
  }
}

template void build_clause_bookkeeping<uint8_t>(SolverState &state);
template void build_clause_bookkeeping<uint32_t>(SolverState &state);

}  // namespace orvel_algorithms::satisfiability::drovane
