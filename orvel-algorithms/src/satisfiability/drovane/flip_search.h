// The steps of the flip loop, as the loop's forms share them: the searches over the solver's
// own lists and over the packed copy, and the loop itself. Included by the two files that run
// the loop (flip_loop.cpp, look_ahead_loop.cpp) and nothing else. Each gets its own copy, of
// internal linkage, so that the compiler inlines the loop into its one caller there as it
// would a function of that file, and the search objects stay in registers.
#pragma once

#include <cassert>
#include <cstdint>
#include <utility>

#include "orvel-algorithms/src/satisfiability/drovane/break_counts.h"
#include "orvel-algorithms/src/satisfiability/drovane/marked_unsat_list.h"
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "orvel-algorithms/src/satisfiability/drovane/search_layout.h"
#include "orvel-algorithms/src/satisfiability/drovane/unsat_list.h"

namespace orvel_algorithms::satisfiability::drovane {
namespace {

// Both searches below see the solver state through raw addresses and keep the length of the
// unsatisfied list in a local, so that the step keeps them in registers. Every method is
// inlined into the loop, which therefore makes no call. No access is checked: the invariants
// of the bookkeeping make every one valid (each clause has two or more literals naming distinct
// variables below n, and every clause index in an occurrence list is below the number of
// clauses).
//
// A step only ever looks at the literals of an unsatisfied clause, all of which are false.
// Their variables' current values follow from the literals' signs without reading the
// assignment: the supporting list of the variable of a false literal l (the clauses in which the
// variable's literal is true now) is the list of the clauses that contain the negation of l;
// its opposing list is that of the clauses that contain l; flipping the variable makes l true.

// The clause's length, fixed at compile time for the common three literals (the literal loops
// then unroll), or read from the clause when kLength is 0.
template <uint64_t kLength, class Span>
DROVANE_HOT uint64_t length_of(const Span &clause) {
  assert(kLength == 0 || clause.length == kLength);
  return kLength != 0 ? kLength : clause.length;
}

// Steps 4 and 5 given the break count of each literal's variable: the first free literal; if
// there is none, literal 0 for a random walk, else the earliest literal with the least count.
template <uint64_t kLength, class Span, class BreakCount>
DROVANE_HOT uint64_t choose_literal(const Span &clause, bool random_walk, BreakCount break_count) {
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

// What both searches below share: the layout (a copy of its addresses, which the loop then
// keeps in registers), the assignment and the unsatisfied list, and through them the choice of
// a step's clause. kUniformLength is the length of every clause when all are equally long and
// the loop knows it, else 0.
template <class Layout, class Unsat>
class SearchBase {
 public:
  using Literal = typename Layout::Literal;
  using Span = LiteralSpan<Literal>;

  SearchBase(const Layout &layout, uint8_t *assignment, const Unsat &unsat)
      : layout_(layout), assignment_(assignment), unsat_(unsat) {}

  Unsat &unsat() { return unsat_; }
  template <uint64_t kUniformLength>
  DROVANE_HOT uint64_t choose_clause(uint64_t r, uint64_t k) const {
    return unsat_.template choose<kUniformLength>(r, k, layout_);
  }
  template <uint64_t kUniformLength>
  DROVANE_HOT Span clause(uint64_t c) const {
    if (kUniformLength != 0) return {layout_.clause(c).literals, kUniformLength};
    return layout_.clause(c);
  }
  template <uint64_t kUniformLength>
  DROVANE_HOT void prefetch_choice(uint64_t r, uint64_t k, uint64_t size) const {
    unsat_.template prefetch_choice<kUniformLength>(r, k, size, layout_);
  }
  // The same guess through a list that picks without reading records, which returns it.
  DROVANE_HOT uint64_t prefetch_guess(uint64_t r, uint64_t k, uint64_t size) const {
    return unsat_.prefetch_guess(r, k, size, layout_);
  }
  const Layout &layout() const { return layout_; }

 protected:
  const Layout layout_;
  uint8_t *assignment_;
  Unsat unsat_;
};

// The search over any layout: break counts found by walking the supporting lists. Each count
// covers the whole list: a count of 0 is exactly a scan that finds no clause with one true
// literal, and the greedy choice needs the full counts anyway.
template <class Count, class Layout>
class ScanningSearch : public SearchBase<Layout, SolverUnsatList> {
  using Base = SearchBase<Layout, SolverUnsatList>;
  using Base::assignment_;
  using Base::layout_;
  using Base::unsat_;

 public:
  ScanningSearch(SolverState &state, const Layout &layout)
      : Base(layout, state.assignment.data(), SolverUnsatList(state, state.unsat_position.data())),
        true_count_(state.true_counts<Count>().data()) {}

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

  template <uint64_t kLength>
  DROVANE_HOT uint64_t choose_literal(const ClauseSpan &clause, bool random_walk) const {
    return drovane::choose_literal<kLength>(clause, random_walk,
                                            [this](int32_t l) { return break_count(l); });
  }

  // Without break counts at hand the list's next size is guessed as one less: the chosen
  // clause leaves it.
  DROVANE_HOT uint64_t expected_unsat_size(int32_t) const { return unsat_.size() - 1; }

  // The flip (step 6 of search() below): flips the variable of the false literal l. The
  // clauses that l turns true come first, leaving the unsatisfied list in the order of the
  // opposing list; the clauses that lose their last true literal are appended afterwards, in
  // the order of the supporting list.
  DROVANE_HOT void make_true(int32_t l) {
    const uint64_t v = variable_of(l);
    assert(assignment_[v] == (l > 0 ? 0 : 1));
    for (uint64_t d : layout_.containing(l)) {
      if (true_count_[d] == 0) unsat_.remove(d);
      ++true_count_[d];
    }
    for (uint64_t d : layout_.containing_negation(l)) {
      if (--true_count_[d] == 0) unsat_.append(d);
    }
    assignment_[v] = l > 0 ? 1 : 0;
  }

 private:
  DROVANE_HOT uint64_t break_count(int32_t l) const {
    uint64_t count = 0;
    for (uint64_t d : layout_.containing_negation(l)) count += true_count_[d] == 1 ? 1 : 0;
    return count;
  }

  Count *true_count_;
};

// The search over the packed copy with break counts kept up to date by every flip: a step
// reads three counts where the scanning search walks three lists. The flip keeps, per clause,
// the true count and the sum of the true literals' variables, and moves a clause's dependence
// on a single variable from one count to another as its true count passes through 1.
template <class Unsat>
class CountingSearchOver : public SearchBase<PackedView, Unsat> {
  using Base = SearchBase<PackedView, Unsat>;
  using Base::assignment_;
  using Base::layout_;
  using Base::unsat_;

 public:
  using Literal = typename Base::Literal;
  using Span = typename Base::Span;

  CountingSearchOver(SolverState &state, const PackedView &layout, BreakCounts &counts)
      : Base(layout, state.assignment.data(),
             Unsat(state, counts.clause_words() + ClauseWords::kPosition)),
        truth_(counts.clause_words() + ClauseWords::kTruth),
        breaks_(counts.breaks()),
        spare_(state.assignment.size()) {}

  // The lists of the clause's variables, one of which the flip walks (where they begin is
  // read from the offsets, which that read brings in). Fetching the break counts or the
  // offsets ahead as well cost fuel and bought no time in measurements at 10^4 to 10^6
  // variables.
  template <uint64_t kLength>
  DROVANE_HOT void prefetch_neighbourhood(const Span &clause) const {
    const uint64_t length = length_of<kLength>(clause);
    for (uint64_t i = 0; i < length; ++i) layout_.prefetch_lists(clause.literals[i]);
  }

  // What steps 4 and 5 and the flip read first for the clause of key k: its variables' break
  // counts and where the lists of its literals begin. Given the guess of the next step's
  // clause in the middle of this step's flip (see make_true), so that these misses overlap
  // with the flip's instead of starting the next step: the clause's record, which the guess
  // fetched before the flip began, has arrived by then. The slot of a missing third literal is
  // 0, which names variable 0.
  DROVANE_HOT void prefetch_ahead(uint64_t k) const {
    const Literal *literals = layout_.literals(k);
    for (uint64_t i = 0; i < PackedView::kLongestClause; ++i) {
      __builtin_prefetch(&breaks_[PackedView::variable(literals[i])]);
      __builtin_prefetch(layout_.list_start(literals[i]));
    }
  }

  template <uint64_t kLength>
  DROVANE_HOT uint64_t choose_literal(const Span &clause, bool random_walk) const {
    return drovane::choose_literal<kLength>(clause, random_walk, [this](Literal l) {
      assert(breaks_[PackedView::variable(l)] == scanned_break_count(l));
      return breaks_[PackedView::variable(l)];
    });
  }

  // After the flip of l's variable the list has lost the chosen clause (and rarely others) and
  // gained the clauses that depend on the variable alone: its break count.
  DROVANE_HOT uint64_t expected_unsat_size(Literal l) const {
    return unsat_.size() - 1 + breaks_[PackedView::variable(l)];
  }

  // The flip (step 6 of search() below), in the same order as the scanning search. A clause
  // that had a single true literal and gains l no longer depends on that literal's variable;
  // one that loses v's literal and keeps a single true literal now depends on that literal's
  // variable, which the sum names once v is taken out of it. Which clauses depend on v itself
  // afterwards is known outright: those that l turns true from none, which are exactly the ones
  // that leave the unsatisfied list, so their number is how much the list shrank. The other
  // counts move without a branch: a clause whose count is not 1 moves the count of the spare
  // slot past the last variable.
  //
  // A clause's truth word changes by one addition or subtraction: the count (below 3 before l
  // turns true, at least 1 before its negation turns false) never carries into the sum.
  //
  // Both candidates for the count to move are plain values before the choice, so that the
  // choice is a conditional move (see the build file): with either still to be computed, the
  // compiler makes it a branch on the count, which mispredicts often, since counts of 0, 1
  // and 2 are all common in these lists.
  //
  // `between` runs after the first list and before the second: the look-ahead of the next
  // step goes there. Earlier, its loads would wait for a record still on its way and hold up
  // the flip's own loads behind them (the processor retires in order); later, the next step
  // would begin before its data does.
  DROVANE_HOT void make_true(Literal l) {
    make_true(l, [] {});
  }
  template <class Between>
  DROVANE_HOT void make_true(Literal l, Between between) {
    const uint64_t v = PackedView::variable(l);
    const uint32_t step = ClauseWords::literal_step(v);
    const uint64_t spare = spare_;
    assert(assignment_[v] != PackedView::value_making_true(l));
    const uint64_t unsat_before = unsat_.size();
    layout_.for_each_containing(l, [&](uint64_t d) {
      const uint32_t before = truth(d);
      const uint32_t count = ClauseWords::true_count(before);
      const uint64_t dependent = ClauseWords::true_sum(before);
      assert(count < PackedLayout::kLongestClause);
      --breaks_[count == 1 ? dependent : spare];
      truth(d) = before + step;
      if (before == 0) unsat_.remove(d);
    });
    breaks_[v] = static_cast<uint32_t>(unsat_before - unsat_.size());
    between();
    layout_.for_each_containing_negation(l, [&](uint64_t d) {
      assert(ClauseWords::true_count(truth(d)) >= 1);
      const uint32_t after = truth(d) - step;
      const uint32_t count = ClauseWords::true_count(after);
      const uint64_t dependent = ClauseWords::true_sum(after);
      truth(d) = after;
      ++breaks_[count == 1 ? dependent : spare];
      if (after == 0) unsat_.append(d);
    });
    // The literal was false, so the flip turns the value over.
    assignment_[v] ^= 1;
    assert(assignment_[v] == PackedView::value_making_true(l));
  }

 private:
  DROVANE_HOT uint32_t &truth(uint64_t key) const { return truth_[key]; }

  uint64_t scanned_break_count(Literal l) const {
    uint64_t count = 0;
    for (uint64_t d : layout_.containing_negation(l))
      count += ClauseWords::true_count(truth(d)) == 1 ? 1 : 0;
    return count;
  }

  uint32_t *truth_;
  uint32_t *breaks_;
  uint64_t
      spare_;  // the slot past the last variable (n may exceed 32 bits), whose count means nothing
};
using CountingSearch = CountingSearchOver<WordUnsatList>;

// How far ahead of its steps the loop fetches data: nothing; the clause that the next step
// will pick, under a guess; or also, half-way through the flip, what that clause's step reads
// first (the search over the packed copy only). None of it changes a decision.
enum class LookAhead { kNone, kNextClause, kNextNeighbourhood };

// Prefetching pays once the search's data outgrows the cache closest to the core; below that
// it only costs instructions. The bound is in working clauses (some 50 bytes of search data
// each; measured break-even near 20,000 clauses). It changes no decision.
constexpr uint64_t kPrefetchFromClauses = 20000;

// The loop comes in forms with and without the prefetches, and for clauses of any length or
// of kUniformLength literals each, chosen once per call, so that a step tests nothing for them.
template <LookAhead kLookAhead, uint64_t kUniformLength, class Search>
uint64_t search(Search &search, FastStream &rng, const SearchParameters &parameters) {
  constexpr bool kPrefetch = kLookAhead != LookAhead::kNone;
  constexpr bool kAhead = kLookAhead == LookAhead::kNextNeighbourhood;
  FastStream stream = rng;
  const uint64_t max_flips = parameters.max_flips;
  const uint64_t sample_size = parameters.sample_size;
  const uint64_t walk_threshold = parameters.walk_threshold;
  uint64_t flips = 0;
  // The prefetching form has the next step's word at hand already (see the flip below).
  uint64_t next_word = kPrefetch ? stream.peek_u64() : 0;
  // The clause that the last step guessed this one would pick, and whose neighbourhood it
  // fetched then.
  uint64_t guessed = UINT64_MAX;
  for (;;) {
    // 1. The step's only draw; every decision below is taken from r.
    uint64_t r;
    if (kPrefetch) {
      r = next_word;
      stream.advance();
    } else {
      r = stream.next_u64();
    }

    // 2. An unsatisfied clause.
    const uint64_t c = search.template choose_clause<kUniformLength>(r, sample_size);
    const auto clause = search.template clause<kUniformLength>(c);

    // 3. The literal the word picks (r modulo the clause length) comes to the front, for good.
    assert(clause.length >= 2);
    std::swap(clause.literals[0], clause.literals[clause.length == 3 ? r % 3 : r % clause.length]);

    // 4. A free variable, if there is one; 5. otherwise a random walk on the front literal, or
    // the greedy choice. The neighbourhood is on its way already when the last step's guess
    // was right.
    const bool random_walk = r < walk_threshold;
    const bool fetch_neighbourhood = kPrefetch && (!kAhead || c != guessed);
    uint64_t chosen;
    if (clause.length == 3) {
      if (fetch_neighbourhood) search.template prefetch_neighbourhood<3>(clause);
      chosen = search.template choose_literal<3>(clause, random_walk);
    } else {
      if (fetch_neighbourhood) search.template prefetch_neighbourhood<0>(clause);
      chosen = search.template choose_literal<0>(clause, random_walk);
    }

    // 6. The flip. While its data arrives, the clause that the next word will pick (under a
    // guess of the list's next size) is fetched as well, and in the deepest form, half-way
    // through the flip, also what that clause's step reads first: the word is read off the
    // stream without drawing it, and the next step then takes it instead of computing it
    // again, so the stream still makes exactly one draw per step.
    const auto literal = clause.literals[chosen];
    if (kPrefetch) {
      next_word = stream.peek_u64();
      const uint64_t expected_size = search.expected_unsat_size(literal);
      if constexpr (kAhead) {
        guessed = search.prefetch_guess(next_word, sample_size, expected_size);
      } else {
        search.template prefetch_choice<kUniformLength>(next_word, sample_size, expected_size);
      }
    }
    if constexpr (kAhead) {
      search.make_true(literal, [&] { search.prefetch_ahead(guessed); });
    } else {
      search.make_true(literal);
    }

    // 7. The budget is tested before the clauses.
    if (++flips == max_flips) break;
    if (search.unsat().size() == 0) break;
  }
  rng = stream;
  return flips;
}

// The search over the packed copy: builds the copy and the break counts, hands `run` the
// search over them and the copy (which tells whether every clause has three literals), and
// brings the solver's own unsatisfied list up to date with the one the search left. The copy and
// the counts live only for the search and are released as soon as it ends; in debug builds the
// counts they kept and the copy's literal order go back into the solver's own lists first.
template <class Unsat = WordUnsatList, class Run>
uint64_t search_packed_copy(SolverState &state, Run run) {
  PackedLayout layout(state);
  BreakCounts counts(state, layout.view());
  // The search over the copy names clauses by their keys, in the unsatisfied list too.
  for (uint64_t &c : state.unsat_clauses) c = PackedView::key(c);
  CountingSearchOver<Unsat> counting(state, layout.view(), counts);
  const uint64_t flips = run(counting, static_cast<const PackedLayout &>(layout));
  counting.unsat().settle(state.unsat_clauses);
  for (uint64_t &key : state.unsat_clauses) key = PackedView::clause_index(key);
#ifndef NDEBUG
  counts.hand_back(state);
  layout.hand_back(state);
#endif
  return flips;
}

}  // namespace
}  // namespace orvel_algorithms::satisfiability::drovane
