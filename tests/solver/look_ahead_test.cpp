// The flip loop's look-ahead form makes the same search as its other forms: how far ahead a
// step fetches its data, and its unsatisfied list that tells short clauses by a mark instead of
// their records, change no decision, so the flips, the final assignment, the order of the
// unsatisfied list, the literal order of the packed copy's clauses and the stream's next word
// all match. Checked with clauses of two and three literals (generated instances, with a few
// short clauses, and one with a short clause in fifty, whose samples of ten often hold several),
// with three distinct variables a clause (the uniform form), below and above the size where the
// other forms start to fetch the next clause, on searches that use up their budget and one that
// is solved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "tests/support/sanitized_build.h"

namespace solver = orvel_algorithms::satisfiability::drovane;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Seed;
using orvel_challenges::satisfiability::Track;

namespace {

// Sanitizer builds run many times slower; their searches are shorter.
constexpr uint64_t kFlipCap = orvel_test::kSanitizedBuild ? 40000 : 200000;

struct SearchEnd {
  uint64_t flips = 0;
  std::vector<uint8_t> assignment;
  std::vector<uint64_t> unsat_clauses;
  // Every working clause's literals, in their final order: the search rotates them in the
  // packed copy, whose order a debug build hands back to the solver's clauses (a release build
  // leaves those as they were, the same for every form).
  std::vector<int32_t> literals;
  uint64_t next_word = 0;
};

// One call's phases up to the end of the loop, as solve_challenge runs them, with the flip
// budget capped at `flip_cap`, in the look-ahead form or in the form the loop takes for the
// instance's size without it.
SearchEnd search(const BoundaryChallenge &challenge, bool look_ahead, uint64_t flip_cap) {
  const solver::ChallengeView view(*challenge.get());
  const uint64_t n = view.variable_count();
  solver::FastStream rng = solver::FastStream::from_seed64(view.seed_u64());
  solver::SolverState state;
  EXPECT_TRUE(solver::prepare_clauses(view, state));
  const solver::InstanceStatistics statistics = solver::compute_statistics(n, view.clause_count());
  solver::draw_initial_assignment(state, n, statistics, rng);
  const uint64_t longest = solver::longest_clause(state.working_clauses);
  solver::build_clause_bookkeeping<uint8_t>(state);
  solver::SearchParameters parameters = solver::compute_search_parameters(n, statistics);
  parameters.max_flips = std::min(parameters.max_flips, flip_cap);
  SearchEnd end;
  end.flips = look_ahead ? solver::run_look_ahead_loop(state, rng, parameters)
                         : solver::run_flip_loop<uint8_t>(state, rng, parameters, longest);
  end.assignment.assign(state.assignment.begin(), state.assignment.end());
  end.unsat_clauses.assign(state.unsat_clauses.begin(), state.unsat_clauses.end());
  for (const solver::Clause &clause : state.working_clauses)
    end.literals.insert(end.literals.end(), clause.begin(), clause.end());
  end.next_word = rng.next_u64();
  return end;
}

Seed seed_of(uint64_t value) {
  Seed seed{};
  for (int i = 0; i < 8; ++i) seed[i] = static_cast<uint8_t>(value >> (8 * i));
  return seed;
}

// Clauses of distinct variables, three each, or two for every `short_every`-th clause (never
// when 0); when `planted`, each agrees with a hidden assignment in its first literal, so that
// the search can solve them.
std::vector<std::vector<int32_t>> distinct_clauses(uint64_t n, uint64_t clause_count, bool planted,
                                                   uint64_t seed, uint64_t short_every = 0) {
  std::mt19937_64 rng(seed);
  std::vector<int> hidden(n);
  for (int &value : hidden) value = static_cast<int>(rng() & 1);
  std::vector<std::vector<int32_t>> clauses(clause_count);
  for (uint64_t c = 0; c < clause_count; ++c) {
    std::vector<int32_t> &clause = clauses[c];
    const uint64_t length = short_every != 0 && c % short_every == 0 ? 2 : 3;
    while (clause.size() < length) {
      const int32_t v = static_cast<int32_t>(1 + rng() % n);
      bool distinct = true;
      for (int32_t l : clause) distinct = distinct && std::abs(l) != v;
      if (distinct) clause.push_back((rng() & 1) ? v : -v);
    }
    const int32_t v = std::abs(clause[0]);
    if (planted) clause[0] = hidden[v - 1] ? v : -v;
  }
  return clauses;
}

BoundaryChallenge generated(uint64_t n, uint32_t permille) {
  Seed seed = seed_of(n);
  seed[8] = 0x42;
  return BoundaryChallenge(Challenge::generate_instance(seed, Track{n, permille}));
}

struct Case {
  const char *name;
  BoundaryChallenge challenge;
  uint64_t flip_cap;
};

TEST(LookAhead, MakesTheSameSearchAsTheOtherForms) {
  std::vector<Case> cases;
  // Generated instances: a few clauses lose a repeated literal, so the sample compares
  // lengths. 3000 variables stay below the size at which the other forms fetch ahead; 120,000
  // draw samples of ten clauses, which reach the end of the list. All use up their budget.
  cases.push_back({"generated, 3000 at 4267", generated(3000, 4267), kFlipCap});
  cases.push_back({"generated, 6000 at 4267", generated(6000, 4267), kFlipCap});
  cases.push_back({"generated, 20000 at 6000", generated(20000, 6000), kFlipCap});
  cases.push_back({"generated, 120000 at 4267", generated(120000, 4267), kFlipCap});
  // Three distinct variables a clause: every clause is as long, the uniform form. One clause in
  // fifty of two: samples that hold several short clauses, and the first of them wins.
  cases.push_back({"three distinct",
                   BoundaryChallenge(seed_of(3), 8000, distinct_clauses(8000, 48000, false, 3)),
                   kFlipCap});
  cases.push_back(
      {"a short clause in fifty",
       BoundaryChallenge(seed_of(4), 120000, distinct_clauses(120000, 560000, false, 4, 50)),
       kFlipCap});
  // A search that ends solved within its budget.
  cases.push_back({"solved",
                   BoundaryChallenge(seed_of(5), 20000, distinct_clauses(20000, 84000, true, 5)),
                   50000000});

  uint64_t solved = 0;
  for (const Case &c : cases) {
    const SearchEnd plain = search(c.challenge, false, c.flip_cap);
    const SearchEnd ahead = search(c.challenge, true, c.flip_cap);
    EXPECT_GT(plain.flips, 1000u) << c.name;
    solved += plain.unsat_clauses.empty() ? 1 : 0;
    EXPECT_EQ(ahead.flips, plain.flips) << c.name;
    EXPECT_EQ(ahead.assignment, plain.assignment) << c.name;
    EXPECT_EQ(ahead.unsat_clauses, plain.unsat_clauses) << c.name;
    EXPECT_EQ(ahead.literals, plain.literals) << c.name;
    EXPECT_EQ(ahead.next_word, plain.next_word) << c.name;
  }
  // The cases reach both ends of the loop.
  EXPECT_EQ(solved, 1u);
}

}  // namespace
