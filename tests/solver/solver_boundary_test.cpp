// The solver through the boundary, as a host calls it: every way a call can end, clause
// preparation as the reports show it, and the properties every report must have.
#include <random>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/challenge.h"
#include "tests/solver/reference_model.h"
#include "tests/solver/solver_test_support.h"

namespace drovane_test {
namespace {

using orvel_challenges::satisfiability::Challenge;

constexpr const char *kPanic = "Panic occurred calling solve_challenge";

std::vector<uint8_t> bits(std::initializer_list<int> values) {
  return std::vector<uint8_t>(values.begin(), values.end());
}

size_t line_count(const std::string &text) {
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  return lines;
}

// Small challenges whose reports follow from the rules by hand. Every one is also checked
// against the reference model, with the seed it is given.
struct HandCase {
  const char *what;
  uint64_t variables;
  Clauses clauses;
  bool fails;
  Reports reports;  // empty: only compared with the model (the result depends on draws)
};

const HandCase kHandCases[] = {
    {"an empty clause is a contradiction", 3, {{1, 2}, {}}, false, {bits({0, 0, 0})}},
    {"x1 and not x1: the fix empties the second clause", 1, {{1}, {-1}}, false, {bits({0})}},
    {"the chain fixes x1 and x2 in one pass and keeps (x3 or x4), satisfied at once",
     4,
     {{1}, {-1, 2}, {-2, 3, 4}},
     false,
     {bits({0, 0, 0, 0}), bits({1, 1, 1, 1})}},
    {"a repeated literal keeps one occurrence; both variables only occur positively",
     2,
     {{1, 2, 1}},
     false,
     {bits({0, 0}), bits({1, 1})}},
    {"(x1 or x1) is the unit x1", 1, {{1, 1}}, false, {bits({0}), bits({1})}},
    {"a negative unit removes its literal elsewhere and makes a new unit",
     2,
     {{-1}, {1, 2}},
     false,
     {bits({0, 0}), bits({0, 1})}},
    {"a tautology goes, even with literal 0 after its first literal", 2, {{1, -1, 0}}, false, {}},
    {"a literal after a satisfied one is never examined",
     1,
     {{1}, {1, 5}},
     false,
     {bits({0}), bits({1})}},
    {"only negative occurrences start false without a draw",
     3,
     {{-1, -2}, {-2, -3}},
     false,
     {bits({0, 0, 0}), bits({0, 0, 0})}},
    {"no clauses: every variable is drawn with probability one half", 5, {}, false, {}},
    {"literal 0 fails after the all-false report", 2, {{1, 2}, {0, 1}}, true, {bits({0, 0})}},
    {"a literal beyond the variable count fails", 2, {{-3, 1}}, true, {bits({0, 0})}},
    {"no variables and no clauses fails at the density", 0, {}, true, {{}}},
    {"no variables and an empty clause is a contradiction", 0, {{}}, false, {{}}},
    {"no variables and a literal fails", 0, {{1}}, true, {{}}},
};

TEST(SolverEnds, HandMadeChallengesReportWhatTheRulesGive) {
  for (const HandCase &c : kHandCases) {
    const Seed seed = seed_of(0x5eed0000 + c.variables);
    Outcome outcome = call(metered_plugin(), seed, c.variables, c.clauses);
    EXPECT_EQ(outcome.result.success, !c.fails) << c.what;
    if (c.fails) {
      EXPECT_EQ(outcome.result.error_message, kPanic) << c.what;
      EXPECT_EQ(line_count(outcome.errors), 1u) << c.what << ": " << outcome.errors;
    } else {
      EXPECT_EQ(outcome.errors, "") << c.what;
    }
    if (!c.reports.empty()) EXPECT_EQ(outcome.result.reports, c.reports) << c.what;
    const ModelRun model = run_model(seed, c.variables, c.clauses);
    EXPECT_EQ(model.failed, c.fails) << c.what;
    EXPECT_EQ(outcome.result.reports, model.reports) << c.what;
  }
}

// A challenge whose headers all point at the same literals, so that millions of clauses cost
// the host only their headers.
class RepeatedClauseChallenge {
 public:
  RepeatedClauseChallenge(uint64_t variables, std::vector<int32_t> literals, uint64_t copies,
                          const Clauses &core)
      : literals_(std::move(literals)), core_(core) {
    headers_.reserve(core_.size() + copies);
    for (auto &clause : core_) headers_.push_back({clause.size(), clause.data(), clause.size()});
    for (uint64_t i = 0; i < copies; ++i)
      headers_.push_back({literals_.size(), literals_.data(), literals_.size()});
    challenge_.capacity = headers_.size();
    challenge_.clauses = headers_.data();
    challenge_.clause_count = headers_.size();
    challenge_.variable_count = variables;
    const Seed seed = seed_of(77);
    std::copy(seed.begin(), seed.end(), challenge_.seed);
  }
  const DrovaneChallenge *get() const { return &challenge_; }

 private:
  std::vector<int32_t> literals_;
  Clauses core_;
  std::vector<DrovaneClause> headers_;
  DrovaneChallenge challenge_{};
};

// The density counts the challenge's clauses before preparation: five million copies of (x1)
// leave no working clause but push the flip budget below 1, so nothing is searched and nothing
// more is reported, although the fixed x1 would satisfy everything. One copy is reported.
TEST(SolverEnds, ABudgetOfZeroFlipsReportsNothingMore) {
  if (kSanitized) GTEST_SKIP() << "five million clauses take too long under the sanitizers";
  RepeatedClauseChallenge dense(1, {1}, 5'000'000, {});
  Outcome outcome = call(metered_plugin(), dense.get());
  EXPECT_TRUE(outcome.result.success);
  EXPECT_EQ(outcome.result.reports, (Reports{bits({0})}));

  RepeatedClauseChallenge sparse(1, {1}, 1, {});
  outcome = call(metered_plugin(), sparse.get());
  EXPECT_EQ(outcome.result.reports, (Reports{bits({0}), bits({1})}));
}

// Two variables and 100000 tautologies give a density of 5000200 percent and a budget of 4928
// flips. The four clauses over x1 and x2 cannot all hold, so the budget is used up and only the
// all-false report is made; without (not x1 or not x2) the walk finds x1 = x2 = true.
TEST(SolverEnds, AnUnsatisfiableCoreUsesUpTheBudgetAndASatisfiableOneIsSolved) {
  const Clauses unsatisfiable = {{1, 2}, {-1, 2}, {1, -2}, {-1, -2}};
  const Clauses satisfiable = {{1, 2}, {-1, 2}, {1, -2}};
  Clauses padded_unsatisfiable = unsatisfiable, padded_satisfiable = satisfiable;
  for (int i = 0; i < 100000; ++i) {
    padded_unsatisfiable.push_back({1, -1});
    padded_satisfiable.push_back({2, -2});
  }
  const Seed seed = seed_of(3);
  Outcome outcome = call(metered_plugin(), seed, 2, padded_unsatisfiable);
  EXPECT_TRUE(outcome.result.success);
  EXPECT_EQ(outcome.result.reports, (Reports{bits({0, 0})}));
  ModelRun model = run_model(seed, 2, padded_unsatisfiable);
  EXPECT_EQ(model.max_flips, 4928u);
  EXPECT_EQ(model.flips, model.max_flips);

  outcome = call(metered_plugin(), seed, 2, padded_satisfiable);
  EXPECT_EQ(outcome.result.reports, (Reports{bits({0, 0}), bits({1, 1})}));
  model = run_model(seed, 2, padded_satisfiable);
  EXPECT_EQ(outcome.result.reports, model.reports);
}

// Generated instances below the threshold, solved by a search with many flips.
std::vector<orvel_challenges::satisfiability::Challenge> generated_instances() {
  std::vector<orvel_challenges::satisfiability::Challenge> instances;
  for (uint64_t i = 0; i < 12; ++i) {
    orvel_challenges::satisfiability::Track track{40 + 37 * i,
                                                  static_cast<uint32_t>(3000 + 100 * i)};
    instances.push_back(
        orvel_challenges::satisfiability::Challenge::generate_instance(seed_of(0x1000 + i), track));
  }
  return instances;
}

TEST(SolverProperties, ReportsSatisfyTheChallengeAndRepeatAcrossCallsSeedTailsAndBuilds) {
  int solved = 0;
  for (const auto &instance : generated_instances()) {
    BoundaryChallenge boundary(instance);
    const Outcome first = call(metered_plugin(), boundary.get());
    const Reports &reports = first.result.reports;
    ASSERT_TRUE(first.result.success);
    ASSERT_GE(reports.size(), 1u);
    ASSERT_LE(reports.size(), 2u);
    EXPECT_EQ(reports[0], std::vector<uint8_t>(instance.variable_count, 0));
    if (reports.size() == 2) {
      ++solved;
      EXPECT_EQ(first_unsatisfied_clause(instance, reports[1]), std::nullopt);
    }

    EXPECT_EQ(call(metered_plugin(), boundary.get()).result.reports, reports) << "second call";
    EXPECT_EQ(call(unmetered_plugin(), boundary.get()).result.reports, reports) << "unmetered";

    orvel_challenges::satisfiability::Challenge other_tail = instance;
    for (int b = 8; b < 32; ++b) other_tail.seed[b] ^= static_cast<uint8_t>(0xA5 + b);
    BoundaryChallenge tail_boundary(other_tail);
    EXPECT_EQ(call(metered_plugin(), tail_boundary.get()).result.reports, reports) << "seed tail";
  }
  EXPECT_GE(solved, 10) << "instances below the threshold should mostly be solved";
}

// Fixed variables keep the values preparation gave them in the final report, and the report
// satisfies the clauses that preparation removed as well.
TEST(SolverProperties, FixedVariablesAndRemovedClausesAreSatisfiedByTheReport) {
  std::mt19937_64 rng(11);
  for (int round = 0; round < 20; ++round) {
    Clauses clauses = planted_instance(rng, 30, 100, 4);
    // Units taken from a satisfying assignment found first, so the instance stays satisfiable.
    const Outcome plain = call(metered_plugin(), seed_of(round), 30, clauses);
    ASSERT_EQ(plain.result.reports.size(), 2u);
    const std::vector<uint8_t> &solution = plain.result.reports[1];
    for (int32_t v = 1; v <= 5; ++v) clauses.push_back({solution[v - 1] ? v : -v});
    const Outcome fixed = call(metered_plugin(), seed_of(round), 30, clauses);
    ASSERT_EQ(fixed.result.reports.size(), 2u);
    EXPECT_EQ(
        first_unsatisfied_clause(Challenge::from_clauses({}, 30, clauses), fixed.result.reports[1]),
        std::nullopt);
    for (int v = 0; v < 5; ++v) EXPECT_EQ(fixed.result.reports[1][v], solution[v]);
  }
}

// A clause of 256 literals that all start true would wrap a byte-wide count to 0; the solver
// counts such instances in wider words, so the search is the exact one the model makes.
TEST(SolverProperties, ClausesOfMoreThan255LiteralsAreCountedExactly) {
  std::mt19937_64 rng(5);
  for (uint64_t length : {255u, 256u, 300u, 600u}) {
    const uint64_t n = length + 20;
    Clauses clauses = planted_instance(rng, n, 3 * n, 3);
    std::vector<int32_t> all_positive;
    for (uint64_t v = 1; v <= length; ++v) all_positive.push_back(static_cast<int32_t>(v));
    clauses.push_back(all_positive);
    const Seed seed = seed_of(length);
    const Outcome outcome = call(metered_plugin(), seed, n, clauses);
    ASSERT_EQ(outcome.result.reports.size(), 2u) << length;
    EXPECT_EQ(first_unsatisfied_clause(Challenge::from_clauses(seed, n, clauses),
                                       outcome.result.reports[1]),
              std::nullopt)
        << length;
    EXPECT_EQ(outcome.result.reports, run_model(seed, n, clauses).reports) << length;
  }
}

TEST(SolverReports, ACallbackErrorIsReleasedAndChangesNothing) {
  const Clauses clauses = {{1, 2}, {-1, 3}, {-2, -3}, {2, 3}};
  const Outcome plain = call(metered_plugin(), seed_of(1), 3, clauses);
  for (std::vector<uint64_t> refused : {std::vector<uint64_t>{1}, {2}, {1, 2}}) {
    const Outcome outcome =
        call(metered_plugin(), seed_of(1), 3, clauses, {.fail_reports = refused});
    EXPECT_TRUE(outcome.result.success);
    EXPECT_EQ(outcome.result.reports, plain.result.reports);
    EXPECT_EQ(outcome.result.host_errors_made, refused.size());
    EXPECT_EQ(outcome.result.host_errors_released, refused.size());
  }
}

TEST(SolverReports, ACallbackThatUnwindsLeavesNothingBehind) {
  const Clauses clauses = {{1, 2}, {-1, 3}, {-2, -3}, {2, 3}};
  for (uint64_t report : {1u, 2u}) {
    const Outcome outcome =
        call(metered_plugin(), seed_of(1), 3, clauses, {.throw_at_report = report});
    EXPECT_EQ(outcome.result.error_message, kPanic);
    EXPECT_EQ(outcome.result.reports.size(), report);
  }
}

// Failing each heap request of a call in turn: every one is contained and nothing stays
// allocated, wherever in preparation, initial assignment or reporting it happens.
TEST(SolverReports, AFailedAllocationAnywhereIsContainedAndReleasesEverything) {
  const Clauses clauses = {{1, 2, 1}, {-1, 3}, {-2, -3, 4}, {2, 3}, {4}, {-4, 5, 1}};
  const Outcome plain = call(metered_plugin(), seed_of(2), 5, clauses);
  ASSERT_EQ(plain.result.reports.size(), 2u);
  uint64_t k = 1;
  for (;; ++k) {
    orvel::host_heap::reset_counters();
    const Outcome outcome = call(metered_plugin(), seed_of(2), 5, clauses, {.fail_request = k});
    if (orvel::host_heap::stats().failed_requests == 0) {
      EXPECT_EQ(outcome.result.reports, plain.result.reports);
      break;
    }
    EXPECT_EQ(outcome.result.error_message, kPanic) << "request " << k;
  }
  EXPECT_GT(k, 20u) << "a call of this size makes more heap requests";
}

}  // namespace
}  // namespace drovane_test
