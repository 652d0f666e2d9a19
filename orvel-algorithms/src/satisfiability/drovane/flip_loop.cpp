// The flip loop: a focused random walk over the unsatisfied clauses, one drawn word per step.
#include <utility>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"
#include "random/sampling.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// chance(r, 0.7) holds for every drawn word below this one: 0.7 in double precision times 2^64.
constexpr uint64_t kUniformPickThreshold = 0xB333333333333000ULL;

// The search's view of the solver state: raw addresses, and the length of the unsatisfied list
// in a local, so that the step keeps them in registers. Every method is inlined into the loop,
// which therefore makes no call. No access is checked: the invariants of the bookkeeping make
// every one valid (each clause has two or more literals naming distinct variables below n, and
// every clause index in an occurrence list is below the number of clauses).
//
// A step only ever looks at the literals of an unsatisfied clause, all of which are false.
// Their variables' current values follow from the literals' signs without reading the
// assignment: the supporting list of the variable of a false literal l (the clauses in which the
// variable's literal is true now) is the list of the clauses that contain the negation of l;
// its opposing list is that of the clauses that contain l; flipping the variable makes l true.
template <class Count, class Layout>
class Search {
 public:
  Search(SolverState &state, const Layout &layout)
      : layout_(layout),
        assignment_(state.assignment.data()),
        true_count_(state.true_counts<Count>().data()),
        unsat_clauses_(state.unsat_clauses.data()),
        unsat_size_(state.unsat_clauses.size()),
        unsat_position_(state.unsat_position.data()) {}

  uint64_t unsat_size() const { return unsat_size_; }

  // Step 2: drawn uniformly, or the shortest of an evenly spaced sample of k clauses, where a
  // later candidate replaces the best only when it is strictly shorter.
  DROVANE_HOT uint64_t choose_clause(uint64_t r, uint64_t k) const {
    if (r < kUniformPickThreshold || unsat_size_ <= k) return unsat_clauses_[r % unsat_size_];
    const uint64_t step = unsat_size_ / k;
    uint64_t position = r % step;
    uint64_t best = unsat_clauses_[position];
    uint64_t best_length = layout_.clause_length(best);
    for (uint64_t i = 1; i < k; ++i) {
      position += step;
      const uint64_t candidate = unsat_clauses_[position];
      const uint64_t length = layout_.clause_length(candidate);
      best = length < best_length ? candidate : best;
      best_length = length < best_length ? length : best_length;
    }
    return best;
  }

  // Steps 4 and 5 read the supporting lists of all the clause's variables and the true counts
  // of the clauses in them: far apart in memory and independent of each other. Touching them
  // stage by stage first (where the lists are, then the lists, then the counts) lets their
  // cache misses overlap instead of following one another. The opposing lists, one of which
  // the flip walks, are touched along with them. Prefetches change no value and no decision.
  template <uint64_t kLength>
  DROVANE_HOT void prefetch_neighbourhood(const ClauseSpan &clause) const {
    const uint64_t length = length_of<kLength>(clause);
    for (uint64_t i = 0; i < length; ++i) layout_.prefetch_descriptions(clause.literals[i]);
    for (uint64_t i = 0; i < length; ++i) layout_.prefetch_lists(clause.literals[i]);
    for (uint64_t i = 0; i < length; ++i)
      for (uint64_t d : layout_.containing_negation(clause.literals[i]))
        __builtin_prefetch(&true_count_[d]);
  }

  // Steps 4 and 5: the first literal whose variable is free (breaks no clause); if there is
  // none, literal 0 for a random walk, else the earliest literal with the least break count.
  // Each count covers the whole list: a count of 0 is exactly a scan that finds no clause with
  // one true literal, and the greedy choice needs the full counts anyway. Counting without an
  // early exit keeps the scan free of unpredictable branches.
  template <uint64_t kLength>
  DROVANE_HOT uint64_t choose_literal(const ClauseSpan &clause, bool random_walk) const {
    uint64_t least = 0;
    uint64_t least_count = UINT64_MAX;
    for (uint64_t i = 0; i < length_of<kLength>(clause); ++i) {
      const uint64_t count = break_count(clause.literals[i]);
      if (count == 0) return i;
      least = count < least_count ? i : least;
      least_count = count < least_count ? count : least_count;
    }
    return random_walk ? 0 : least;
  }

  // Step 6: flips the variable of the false literal l. The clauses that l turns true come
  // first, leaving the unsatisfied list in the order of the opposing list; the clauses that
  // lose their last true literal are appended afterwards, in the order of the supporting list.
  DROVANE_HOT void make_true(int32_t l) {
    const uint64_t v = variable_of(l);
    assert(assignment_[v] == (l > 0 ? 0 : 1));
    for (uint64_t d : layout_.containing(l)) {
      if (true_count_[d] == 0) remove_unsatisfied(d);
      ++true_count_[d];
    }
    for (uint64_t d : layout_.containing_negation(l)) {
      if (--true_count_[d] == 0) append_unsatisfied(d);
    }
    assignment_[v] = l > 0 ? 1 : 0;
  }

 private:
  // The clause's length, fixed at compile time for the common three literals (the literal
  // loops then unroll), or read from the clause when kLength is 0.
  template <uint64_t kLength>
  DROVANE_HOT static uint64_t length_of(const ClauseSpan &clause) {
    assert(kLength == 0 || clause.length == kLength);
    return kLength != 0 ? kLength : clause.length;
  }

  DROVANE_HOT uint64_t break_count(int32_t l) const {
    uint64_t count = 0;
    for (uint64_t d : layout_.containing_negation(l)) count += true_count_[d] == 1 ? 1 : 0;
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

  const Layout &layout_;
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

// Prefetching pays once the search's data outgrows the caches close to the core; below that
// it only costs instructions. The bound is in working clauses (some 40 bytes of search data
// each). It changes no decision.
constexpr uint64_t kPrefetchFromClauses = 200000;

template <class Count, class Layout>
uint64_t search(SolverState &state, const Layout &layout, FastStream &rng,
                const SearchParameters &parameters) {
  Search<Count, Layout> search(state, layout);
  const bool prefetch = state.working_clauses.size() >= kPrefetchFromClauses;
  FastStream stream = rng;
  const uint64_t max_flips = parameters.max_flips;
  const uint64_t sample_size = parameters.sample_size;
  const uint64_t walk_threshold = parameters.walk_threshold;
  uint64_t flips = 0;
  for (;;) {
    // 1. The step's only draw; every decision below is taken from r.
    const uint64_t r = stream.next_u64();

    // 2. An unsatisfied clause.
    const ClauseSpan clause = layout.clause(search.choose_clause(r, sample_size));

    // 3. Literal j comes to the front, for good.
    assert(clause.length >= 2);
    std::swap(clause.literals[0], clause.literals[clause.length == 3 ? r % 3 : r % clause.length]);

    // 4. A free variable, if there is one; 5. otherwise a random walk on the front literal, or
    // the greedy choice.
    const bool random_walk = r < walk_threshold;
    uint64_t chosen;
    if (clause.length == 3) {
      if (prefetch) search.template prefetch_neighbourhood<3>(clause);
      chosen = search.template choose_literal<3>(clause, random_walk);
    } else {
      if (prefetch) search.template prefetch_neighbourhood<0>(clause);
      chosen = search.template choose_literal<0>(clause, random_walk);
    }

    // 6. The flip.
    search.make_true(clause.literals[chosen]);

    // 7. The budget is tested before the clauses.
    if (++flips == max_flips) break;
    if (search.unsat_size() == 0) break;
  }
  rng = stream;
  settle_length(state.unsat_clauses, search.unsat_size());
  return flips;
}

}  // namespace

// The packed copy lives only for the search and is released as soon as the search ends.
template <class Count>
uint64_t run_flip_loop(SolverState &state, FastStream &rng, const SearchParameters &parameters,
                       uint64_t longest_clause) {
  assert(parameters.max_flips >= 1 && !state.unsat_clauses.empty());
  assert(::drovane::random::probability_threshold(0.7) == kUniformPickThreshold);
  if (PackedLayout::fits(state, longest_clause))
    return search<Count>(state, PackedLayout(state), rng, parameters);
  return search<Count>(state, ListLayout(state), rng, parameters);
}

template uint64_t run_flip_loop<uint8_t>(SolverState &, FastStream &, const SearchParameters &,
                                         uint64_t);
template uint64_t run_flip_loop<uint32_t>(SolverState &, FastStream &, const SearchParameters &,
                                          uint64_t);

}  // namespace orvel_algorithms::satisfiability::drovane
