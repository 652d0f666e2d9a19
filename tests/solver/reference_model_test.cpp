// The plug-in against the reference model on many random small challenges: the reports must
// agree assignment for assignment, and the set of challenges must drive every kind of step.
#include <algorithm>
#include <random>

#include "tests/solver/reference_model.h"
#include "tests/solver/solver_test_support.h"

namespace drovane_test {
namespace {

// Preparation's material over a planted satisfiable core: units, contradictory unit pairs,
// tautologies, repeated literals, empty clauses and, rarely, invalid literals. Every added
// clause that is not meant to end the call agrees with the hidden assignment, so that no
// challenge here runs into its (large) flip budget.
Clauses preparation_mix(std::mt19937_64 &rng, uint64_t n) {
  std::vector<int> hidden;
  Clauses clauses = planted_instance(rng, n, n * (2 + rng() % 4), 2 + rng() % 4, &hidden);
  const auto literal = [&] {
    const int32_t v = static_cast<int32_t>(1 + rng() % n);
    return (rng() & 1) ? v : -v;
  };
  const auto agreeing = [&] {
    const int32_t v = static_cast<int32_t>(1 + rng() % n);
    return hidden[v - 1] ? v : -v;
  };
  const uint64_t extras = rng() % 6;
  for (uint64_t i = 0; i < extras; ++i) {
    const uint64_t position = rng() % (clauses.size() + 1);
    Clauses extra;
    const int32_t l = literal(), a = agreeing();
    switch (rng() % 9) {
      case 0:
        extra = {{a}};
        break;
      case 1:
        extra = {{a, literal(), -a}};
        break;
      case 2:
        extra = {{a, literal(), a, literal()}};
        break;
      case 3:
        extra = {{literal(), a, literal(), literal(), a}};
        break;
      case 4:
        extra = {{l, -l, 0}};
        break;
      case 5:
        extra = rng() % 4 == 0 ? Clauses{{}} : Clauses{{a}};
        break;
      case 6:
        extra = rng() % 3 == 0 ? Clauses{{l}, {-l}} : Clauses{{a, l}};
        break;
      case 7:
        extra = rng() % 3 == 0 ? Clauses{{a, 0}} : Clauses{{l, a}};
        break;
      default:
        extra = rng() % 3 == 0 ? Clauses{{l, static_cast<int32_t>(n + 1)}} : Clauses{{a}};
        break;
    }
    clauses.insert(clauses.begin() + static_cast<std::ptrdiff_t>(position), extra.begin(),
                   extra.end());
  }
  return clauses;
}

// A few variables under every sign pattern of the first two or three of them, which no
// assignment satisfies, mixed with random clauses over distinct variables, and tautologies that
// preparation removes but that raise the density until the budget is a few thousand flips.
Clauses budget_bound(std::mt19937_64 &rng, uint64_t n) {
  const int width = n >= 3 ? 3 : 2;
  Clauses clauses;
  for (int pattern = 0; pattern < (1 << width); ++pattern) {
    std::vector<int32_t> clause;
    for (int32_t v = 1; v <= width; ++v) clause.push_back((pattern >> (v - 1)) & 1 ? v : -v);
    clauses.push_back(clause);
  }
  for (uint64_t c = 0; c < 3 * n; ++c) {
    std::vector<int32_t> clause;
    while (clause.size() < static_cast<size_t>(width)) {
      const int32_t v = static_cast<int32_t>(1 + rng() % n);
      bool fresh = true;
      for (int32_t l : clause) fresh = fresh && std::abs(l) != v;
      if (fresh) clause.push_back((rng() & 1) ? v : -v);
    }
    clauses.push_back(clause);
  }
  const uint64_t padding = 40000 + rng() % 80000;
  for (uint64_t i = 0; i < padding; ++i) {
    const int32_t v = static_cast<int32_t>(1 + rng() % n);
    clauses.push_back({v, -v});
  }
  std::shuffle(clauses.begin(), clauses.end(), rng);
  return clauses;
}

struct Coverage {
  int challenges = 0, failures = 0, contradictions = 0, solved = 0, budget_used_up = 0;
  uint64_t sampled = 0, free = 0, walk = 0, greedy = 0;
  void add(const ModelRun &run) {
    ++challenges;
    failures += run.failed;
    contradictions += run.contradiction;
    solved += run.reports.size() == 2;
    budget_used_up += run.max_flips > 0 && run.flips == run.max_flips;
    sampled += run.sampled_steps;
    free += run.free_steps;
    walk += run.walk_steps;
    greedy += run.greedy_steps;
  }
};

void expect_agreement(const Seed &seed, uint64_t n, const Clauses &clauses, Coverage &coverage) {
  const ModelRun model = run_model(seed, n, clauses);
  coverage.add(model);
  const Outcome outcome = call(metered_plugin(), seed, n, clauses);
  ASSERT_EQ(outcome.result.success, !model.failed) << "n = " << n << ", seed " << int(seed[0]);
  ASSERT_EQ(outcome.result.reports, model.reports)
      << "n = " << n << ", " << clauses.size() << " clauses, max_flips " << model.max_flips
      << ", flips " << model.flips;
}

TEST(ReferenceModel, ThePlugInReportsWhatTheModelReports) {
  std::mt19937_64 rng(20261221);
  Coverage coverage;
  for (int i = 0; i < (kSanitized ? 150 : 400); ++i) {
    const uint64_t n = 1 + rng() % 60;
    Seed seed{};
    for (auto &byte : seed) byte = static_cast<uint8_t>(rng());
    expect_agreement(seed, n, preparation_mix(rng, n), coverage);
  }
  const int budget_cases = kSanitized ? 8 : 24;
  for (int i = 0; i < budget_cases; ++i) {
    const uint64_t n = 2 + rng() % 5;
    expect_agreement(seed_of(rng()), n, budget_bound(rng, n), coverage);
  }
  // The comparison means something only if the challenges went everywhere.
  EXPECT_GT(coverage.failures, 5);
  EXPECT_GT(coverage.contradictions, 5);
  EXPECT_GT(coverage.solved, kSanitized ? 70 : 200);
  EXPECT_EQ(coverage.budget_used_up, budget_cases);
  EXPECT_GT(coverage.sampled, 1000u);
  EXPECT_GT(coverage.free, 1000u);
  EXPECT_GT(coverage.walk, 1000u);
  EXPECT_GT(coverage.greedy, 1000u);
}

// Larger generated-like instances near the threshold, where the unsatisfied list is long
// enough for the sample and every list order matters over thousands of flips.
TEST(ReferenceModel, LongSearchesAgree) {
  std::mt19937_64 rng(7);
  Coverage coverage;
  for (int i = 0; i < 6; ++i) {
    const uint64_t n = 400 + 300 * static_cast<uint64_t>(i);
    const Clauses clauses = planted_instance(rng, n, n * 42 / 10, 3);
    expect_agreement(seed_of(rng()), n, clauses, coverage);
  }
  EXPECT_EQ(coverage.solved, 6);
  EXPECT_GT(coverage.sampled, 100u);
}

// Sizes where the sample holds 3 to 10 clauses, the walk probability is above 0.52, and (from
// 20000 working clauses on) the search prefetches; four-literal clauses take the search over
// the solver's own lists instead of the packed copy.
TEST(ReferenceModel, LargeInstancesAgree) {
  std::mt19937_64 rng(8);
  Coverage coverage;
  const std::vector<uint64_t> sizes = kSanitized
                                          ? std::vector<uint64_t>{60000}
                                          : std::vector<uint64_t>{28000, 45000, 60000, 120000};
  for (uint64_t n : sizes) {
    const Clauses clauses = planted_instance(rng, n, n * 35 / 10, 3);
    expect_agreement(seed_of(n), n, clauses, coverage);
  }
  const uint64_t wide_n = kSanitized ? 6000 : 12000;
  expect_agreement(seed_of(wide_n), wide_n, planted_instance(rng, wide_n, wide_n * 7, 4), coverage);
  EXPECT_EQ(coverage.solved, static_cast<int>(sizes.size()) + 1);
  EXPECT_GT(coverage.sampled, 100u);
}

// Clauses of three distinct variables each, which every sample then compares at equal length:
// the search takes the first candidate outright instead of comparing them. Below and above
// the size from which it prefetches.
TEST(ReferenceModel, EquallyLongClausesAgree) {
  std::mt19937_64 rng(9);
  Coverage coverage;
  const std::vector<uint64_t> sizes =
      kSanitized ? std::vector<uint64_t>{900, 6000} : std::vector<uint64_t>{900, 3000, 6000, 20000};
  for (uint64_t n : sizes) {
    std::vector<int> hidden;
    Clauses clauses = planted_instance(rng, n, n * 36 / 10, 3, &hidden);
    for (std::vector<int32_t> &clause : clauses) {
      // Three distinct variables, one of them agreeing with the hidden assignment.
      std::vector<int32_t> fresh;
      while (fresh.size() < 3) {
        const int32_t v = static_cast<int32_t>(1 + rng() % n);
        bool distinct = true;
        for (int32_t l : fresh) distinct = distinct && std::abs(l) != v;
        if (distinct) fresh.push_back((rng() & 1) ? v : -v);
      }
      const int32_t v = std::abs(fresh[0]);
      fresh[0] = hidden[v - 1] ? v : -v;
      clause = fresh;
    }
    expect_agreement(seed_of(n), n, clauses, coverage);
  }
  EXPECT_EQ(coverage.solved, static_cast<int>(sizes.size()));
  EXPECT_GT(coverage.sampled, 100u);
}

}  // namespace
}  // namespace drovane_test
