// The flip loop: a focused random walk over the unsatisfied clauses, one drawn word per step.
#include <utility>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"

#define DROVANE_HOT inline __attribute__((always_inline))

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// chance(r, 0.7) holds for every drawn word below this one: 0.7 in double precision times 2^64.
constexpr uint64_t kUniformPickThreshold = 0xB333333333333000ULL;

// The search's view of the solver state: raw addresses and the length of the unsatisfied list
// held in locals, so that the step keeps them in registers. Every method is inlined into the
// loop, which therefore makes no call. No access is checked: the invariants of the bookkeeping
// make every one valid (each clause has two or more literals naming variables below n, and every
// clause index in an occurrence list is below the number of clauses).
//
// A step only ever looks at the literals of an unsatisfied clause, all of which are false.
// Their variables' current values follow from the literals' signs without reading the
// assignment: the supporting list of the variable of a false literal l (the clauses in which the
// variable's literal is true now) is the list of the clauses that contain the negation of l,
// and flipping the variable makes l true.
template <class Count>
class Search {
 public:
  explicit Search(SolverState &state)
      : clauses_(state.working_clauses.data()),
        pos_occurrences_(state.pos_occurrences.data()),
        neg_occurrences_(state.neg_occurrences.data()),
        assignment_(state.assignment.data()),
        true_count_(state.true_counts<Count>().data()),
        unsat_clauses_(state.unsat_clauses.data()),
        unsat_size_(state.unsat_clauses.size()),
        unsat_position_(state.unsat_position.data()) {}

  uint64_t unsat_size() const { return unsat_size_; }

  // Step 2: drawn uniformly, or the shortest of an evenly spaced sample of k clauses, where a
  // later candidate replaces the best only when it is strictly shorter.
  DROVANE_HOT Clause &choose_clause(uint64_t r, uint64_t k) const {
    if (r < kUniformPickThreshold || unsat_size_ <= k) return clauses_[unsat_clauses_[r % unsat_size_]];
    const uint64_t step = unsat_size_ / k;
    uint64_t position = r % step;
    Clause *best = &clauses_[unsat_clauses_[position]];
    for (uint64_t i = 1; i < k; ++i) {
      position += step;
      Clause *candidate = &clauses_[unsat_clauses_[position]];
      if (candidate->size() < best->size()) best = candidate;
    }
    return *best;
  }

  // Step 4: the first literal of the clause whose variable is free, or the clause's length when
  // none is. The scan of each list stops at the first clause that the flip would break.
  DROVANE_HOT uint64_t first_free_literal(const int32_t *literals, uint64_t length) const {
    for (uint64_t i = 0; i < length; ++i)
      if (!breaks_a_clause(literals[i])) return i;
    return length;
  }

  // Step 5, greedy: the earliest literal whose flip breaks the fewest clauses.
  DROVANE_HOT uint64_t least_breaking_literal(const int32_t *literals, uint64_t length) const {
    uint64_t best = 0;
    uint64_t best_count = UINT64_MAX;
    for (uint64_t i = 0; i < length; ++i) {
      const uint64_t count = break_count(literals[i]);
      if (count < best_count) {
        best = i;
        best_count = count;
      }
    }
    return best;
  }

  // Step 6: flips the variable of the false literal l. The clauses that l turns true come
  // first, leaving the unsatisfied list in the order of the opposing list; the clauses that
  // lose their last true literal are appended afterwards, in the order of the supporting list.
  DROVANE_HOT void make_true(int32_t l) {
    const uint64_t v = variable_of(l);
    assert(assignment_[v] == (l > 0 ? 0 : 1));
    for (uint64_t d : opposing_list(l)) {
      if (true_count_[d] == 0) remove_unsatisfied(d);
      ++true_count_[d];
    }
    for (uint64_t d : supporting_list(l)) {
      if (--true_count_[d] == 0) append_unsatisfied(d);
    }
    assignment_[v] = l > 0 ? 1 : 0;
  }

 private:
  // The clauses that contain l itself: false now, made true by the flip.
  DROVANE_HOT const OccurrenceList &opposing_list(int32_t l) const {
    return (l > 0 ? pos_occurrences_ : neg_occurrences_)[variable_of(l)];
  }
  // The clauses that contain the negation of l: true now through this variable.
  DROVANE_HOT const OccurrenceList &supporting_list(int32_t l) const {
    return (l > 0 ? neg_occurrences_ : pos_occurrences_)[variable_of(l)];
  }

  DROVANE_HOT bool breaks_a_clause(int32_t l) const {
    for (uint64_t d : supporting_list(l))
      if (true_count_[d] == 1) return true;
    return false;
  }

  DROVANE_HOT uint64_t break_count(int32_t l) const {
    uint64_t count = 0;
    for (uint64_t d : supporting_list(l)) count += true_count_[d] == 1 ? 1 : 0;
    return count;
  }

  // Constant-time removal: the last entry takes the place of d.
  DROVANE_HOT void remove_unsatisfied(uint64_t d) {
    const uint64_t p = unsat_position_[d];
    assert(p < unsat_size_ && unsat_clauses_[p] == d);
    unsat_position_[d] = kNotUnsatisfied;
    const uint64_t last = unsat_clauses_[--unsat_size_];
    if (p < unsat_size_) {
      unsat_clauses_[p] = last;
      unsat_position_[last] = p;
    }
  }

  // Room for every clause was reserved, and a clause is in the list at most once.
  DROVANE_HOT void append_unsatisfied(uint64_t d) {
    assert(unsat_position_[d] == kNotUnsatisfied);
    unsat_position_[d] = unsat_size_;
    unsat_clauses_[unsat_size_++] = d;
  }

  Clause *clauses_;
  const OccurrenceList *pos_occurrences_;
  const OccurrenceList *neg_occurrences_;
  uint8_t *assignment_;
  Count *true_count_;
  uint64_t *unsat_clauses_;
  uint64_t unsat_size_;
  uint64_t *unsat_position_;
};

// Brings the list's own length up to date with the length the search kept in a register; the
// entries themselves were written in place.
void settle_length(HeapVector<uint64_t> &list, uint64_t length) {
  while (list.size() > length) list.pop_back();
  while (list.size() < length) list.push_back_reserved(list.data()[list.size()]);
}

}  // namespace

template <class Count>
uint64_t run_flip_loop(SolverState &state, FastStream &rng, const SearchParameters &parameters) {
  assert(parameters.max_flips >= 1 && !state.unsat_clauses.empty());
  Search<Count> search(state);
  FastStream stream = rng;
  const uint64_t max_flips = parameters.max_flips;
  const uint64_t sample_size = parameters.sample_size;
  const uint64_t walk_threshold = parameters.walk_threshold;
  uint64_t flips = 0;
  for (;;) {
    // 1. The step's only draw; every decision below is taken from r.
    const uint64_t r = stream.next_u64();

    // 2. An unsatisfied clause.
    Clause &clause = search.choose_clause(r, sample_size);

    // 3. Literal j comes to the front, for good.
    int32_t *literals = clause.data();
    const uint64_t length = clause.size();
    assert(length >= 2);
    std::swap(literals[0], literals[length == 3 ? r % 3 : r % length]);

    // 4. A free variable, if there is one.
    uint64_t chosen = search.first_free_literal(literals, length);

    // 5. Otherwise a random walk on the front literal, or the greedy choice.
    if (chosen == length) chosen = r < walk_threshold ? 0 : search.least_breaking_literal(literals, length);

    // 6. The flip.
    search.make_true(literals[chosen]);

    // 7. The budget is tested before the clauses.
    if (++flips == max_flips) break;
    if (search.unsat_size() == 0) break;
  }
  rng = stream;
  settle_length(state.unsat_clauses, search.unsat_size());
  return flips;
}

template uint64_t run_flip_loop<uint8_t>(SolverState &, FastStream &, const SearchParameters &);
template uint64_t run_flip_loop<uint32_t>(SolverState &, FastStream &, const SearchParameters &);

}  // namespace orvel_algorithms::satisfiability::drovane
