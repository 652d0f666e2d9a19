// The search parameters at values worked out by hand from their formulas, away from the step
// points, where a slip in the order of operations or in a constant shows.
#include <gtest/gtest.h>

#include "orvel-algorithms/src/satisfiability/drovane/phases.h"
#include "platform/failure.h"

namespace solver = orvel_algorithms::satisfiability::drovane;

namespace {

solver::SearchParameters parameters_for(uint64_t n, uint64_t clause_count) {
  return solver::compute_search_parameters(n, solver::compute_statistics(n, clause_count));
}

TEST(SearchParameters, FlipBudgetFromSizeAndDensity) {
  // No clauses: (10^10 - 1000 sqrt(n)) / 80.
  EXPECT_EQ(parameters_for(1, 0).max_flips, 124999987u);      // 124999987.5
  EXPECT_EQ(parameters_for(10000, 0).max_flips, 124998750u);  // (10^10 - 10^5) / 80
  // 6000 permille at n = 10^6: density 600, (10^10 - 1000 * 13000) / 320 = 31209375.
  EXPECT_EQ(parameters_for(1000000, 6000000).max_flips, 31209375u);
  // A density that drives the quotient below zero, and one with a quotient below 1.
  EXPECT_EQ(parameters_for(1, 5000000).max_flips, 0u);
  EXPECT_EQ(parameters_for(2, 7071000).max_flips, 0u);
}

TEST(SearchParameters, SampleSizeStepsWithTheLogarithmOfTheSize) {
  struct Case {
    uint64_t n;
    uint64_t sample_size;
  };
  // 5 (ln(n / 40000) + 1), held between 2 and 10 and truncated.
  const Case cases[] = {{1, 2},     {26000, 2}, {27500, 3}, {33000, 4},   {40000, 5},    {49000, 6},
                        {60000, 7}, {73000, 8}, {90000, 9}, {110000, 10}, {1u << 30, 10}};
  for (const Case &c : cases) EXPECT_EQ(parameters_for(c.n, c.n).sample_size, c.sample_size) << c.n;
}

TEST(SearchParameters, WalkProbabilityGrowsWithTheSizeUpTo054) {
  EXPECT_EQ(parameters_for(10000, 0).walk_probability, 0.1 * 0.1 + 0.52);
  EXPECT_EQ(parameters_for(20000, 0).walk_probability, 0.2 * 0.1 + 0.52);
  EXPECT_EQ(parameters_for(5000000, 0).walk_probability, 0.2 * 0.1 + 0.52);
  EXPECT_GT(parameters_for(1, 0).walk_probability, 0.52);
  // Tested against the drawn word as trunc(w * 2^64).
  const solver::SearchParameters p = parameters_for(20000, 0);
  EXPECT_EQ(p.walk_threshold, static_cast<uint64_t>(p.walk_probability * 18446744073709551616.0));
}

TEST(SearchParameters, DensityCountsTheChallengesClausesAndNoVariablesFail) {
  EXPECT_EQ(solver::compute_statistics(3, 10).density_percent, 333u);
  EXPECT_EQ(solver::compute_statistics(1000, 9).density_percent, 0u);
  EXPECT_EQ(solver::compute_statistics(100000, 0).size_ratio, 1.0);
  ::testing::internal::CaptureStderr();
  EXPECT_THROW(solver::compute_statistics(0, 0), drovane::platform::Failure);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("divide by zero"), std::string::npos);
}

}  // namespace
