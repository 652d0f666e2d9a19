// Every look-ahead of the flip loop makes the same search: how far ahead a step fetches its data
// changes no decision, so the flips, the final assignment, the order of the unsatisfied list,
// the literal order of the clauses and the stream's next word all match the loop that fetches
// nothing. Checked over the packed copy (clauses of two and three literals, and clauses of
// three distinct variables, which the sample compares at equal length) and over the solver's
// own lists (four literals), on searches that use up their budget and one that is solved.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "orvel-algorithms/src/satisfiability/drovane/phases.h"

namespace solver = orvel_algorithms::satisfiability::drovane;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::Challenge;
using orvel_challenges::satisfiability::Seed;
using orvel_challenges::satisfiability::Track;

namespace {

// Sanitizer builds run many times slower; their searches are shorter.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr uint64_t kFlipCap = 40000;
#else
constexpr uint64_t kFlipCap = 200000;
#endif
#else
constexpr uint64_t kFlipCap = 200000;
#endif

struct SearchEnd {
  uint64_t flips = 0;
  std::vector<uint8_t> assignment;
  std::vector<uint64_t> unsat_clauses;
  std::vector<int32_t> literals;  // every working clause's literals, in their final order
  uint64_t next_word = 0;
};

// One call's phases up to the end of the loop, as solve_challenge runs them, with the flip
// budget capped at `flip_cap`.
SearchEnd search(const BoundaryChallenge &challenge, solver::LookAhead look_ahead,
                 uint64_t flip_cap) {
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
  end.flips = solver::run_flip_loop<uint8_t>(state, rng, parameters, longest, look_ahead);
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

// Clauses of `length` distinct variables; when `planted`, each agrees with a hidden assignment
// in its first literal, so that the search can solve them.
std::vector<std::vector<int32_t>> distinct_clauses(uint64_t n, uint64_t clause_count,
                                                   uint64_t length, bool planted, uint64_t seed) {
  std::mt19937_64 rng(seed);
  std::vector<int> hidden(n);
  for (int &value : hidden) value = static_cast<int>(rng() & 1);
  std::vector<std::vector<int32_t>> clauses(clause_count);
  for (std::vector<int32_t> &clause : clauses) {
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

struct Case {
  const char *name;
  BoundaryChallenge challenge;
  uint64_t flip_cap;
};

TEST(LookAhead, EveryFormMakesTheSameSearch) {
  std::vector<Case> cases;
  // Generated instances near and above the threshold: a few clauses lose a repeated literal,
  // so the sample compares lengths; both use up their budget.
  for (const auto &[n, permille] : {std::pair<uint64_t, uint32_t>{6000, 4267}, {20000, 6000}}) {
    Seed seed = seed_of(n);
    seed[8] = 0x42;
    cases.push_back({"generated",
                     BoundaryChallenge(Challenge::generate_instance(seed, Track{n, permille})),
                     kFlipCap});
  }
  // Three distinct variables a clause: the packed copy is uniform. Four: the solver's own
  // lists. Both far above the threshold, so that they use up their budget.
  cases.push_back({"three distinct",
                   BoundaryChallenge(seed_of(3), 8000, distinct_clauses(8000, 48000, 3, false, 3)),
                   kFlipCap});
  cases.push_back({"four literals",
                   BoundaryChallenge(seed_of(4), 3000, distinct_clauses(3000, 36000, 4, false, 4)),
                   kFlipCap});
  // A search that ends solved within its budget.
  cases.push_back({"solved",
                   BoundaryChallenge(seed_of(5), 20000, distinct_clauses(20000, 84000, 3, true, 5)),
                   50000000});

  uint64_t solved = 0;
  for (const Case &c : cases) {
    const SearchEnd plain = search(c.challenge, solver::LookAhead::kNone, c.flip_cap);
    EXPECT_GT(plain.flips, 1000u) << c.name;
    solved += plain.unsat_clauses.empty() ? 1 : 0;
    for (const solver::LookAhead look_ahead :
         {solver::LookAhead::kNextClause, solver::LookAhead::kNextNeighbourhood}) {
      const SearchEnd ahead = search(c.challenge, look_ahead, c.flip_cap);
      const int form = static_cast<int>(look_ahead);
      EXPECT_EQ(ahead.flips, plain.flips) << c.name << ", look-ahead " << form;
      EXPECT_EQ(ahead.assignment, plain.assignment) << c.name << ", look-ahead " << form;
      EXPECT_EQ(ahead.unsat_clauses, plain.unsat_clauses) << c.name << ", look-ahead " << form;
      EXPECT_EQ(ahead.literals, plain.literals) << c.name << ", look-ahead " << form;
      EXPECT_EQ(ahead.next_word, plain.next_word) << c.name << ", look-ahead " << form;
    }
  }
  // The cases reach both ends of the loop.
  EXPECT_EQ(solved, 1u);
}

}  // namespace
