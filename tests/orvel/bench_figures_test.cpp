// The figures people compare solvers by, each checked against a separate computation written
// here from its definition: censored percentiles, PAR-2, the paired fuel ratio with its
// bootstrap interval; and the progress estimate per group.
#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/orvel/bench/bench_comparison.h"
#include "host/orvel/bench/bench_plot.h"
#include "host/orvel/bench/bench_statistics.h"
#include "host/orvel/bench/progress_display.h"

namespace {

using orvel::BenchRecord;
using orvel::Bound;
using orvel::Estimate;
using orvel::Observation;

// A batch of `n` runs on one track, a third unsolved in various ways, with a 2 s timeout and a
// fuel budget of 1000.
std::vector<BenchRecord> mixed_batch(unsigned n, uint64_t seed) {
  std::mt19937_64 draws(seed);
  std::vector<BenchRecord> records;
  for (unsigned i = 0; i < n; ++i) {
    BenchRecord r;
    r.track = "t";
    r.seed = std::to_string(i);
    r.settings.plugin_sha256 = "aa";
    r.settings.timeout_seconds = 2;
    r.settings.fuel_budget = 1000;
    const unsigned kind = static_cast<unsigned>(draws() % 6);
    r.outcome = kind < 4 ? "solved" : kind == 4 ? "timed_out" : "fuel_exhausted";
    r.solved = kind < 4;
    // Few distinct values, so that exact values and lower bounds tie.
    if (r.outcome != "timed_out") r.fuel_consumed = 100 * (1 + draws() % 12);
    r.plugin_seconds = r.outcome == "timed_out" ? 0 : 0.25 * static_cast<double>(1 + draws() % 7);
    r.wall_seconds = r.plugin_seconds + 0.01;
    records.push_back(r);
  }
  return records;
}

// The percentile of observations from its definitions: L, the smallest observation that at
// least ceil(p/100 n) observations do not exceed (a lower bound exceeds an exact value equal to
// it), found by counting; U, the same rank among the exact values alone (the lower bounds taken
// as infinite), found by sorting them. L on a lower bound is "above"; L equal to U is exact.
template <class T>
Estimate<T> percentile_by_definition(const std::vector<Observation<T>> &sample, double p) {
  const auto rank =
      static_cast<std::size_t>(std::ceil(p / 100 * static_cast<double>(sample.size())));
  auto not_above = [](const Observation<T> &a, const Observation<T> &b) {
    return a.value < b.value || (a.value == b.value && (!a.at_least || b.at_least));
  };
  std::optional<Observation<T>> lower;
  for (const Observation<T> &candidate : sample) {
    std::size_t count = 0;
    for (const Observation<T> &o : sample) count += not_above(o, candidate) ? 1 : 0;
    if (count >= rank && (!lower || not_above(candidate, *lower))) lower = candidate;
  }
  if (lower->at_least) return {lower->value, Bound::above};
  std::vector<T> exact;
  for (const Observation<T> &o : sample)
    if (!o.at_least) exact.push_back(o.value);
  std::sort(exact.begin(), exact.end());
  const bool same = exact.size() >= rank && exact[rank - 1] == lower->value;
  return {lower->value, same ? Bound::exact : Bound::at_least};
}

TEST(BenchFigures, CensoredPercentilesAndPar2MatchTheirDefinitions) {
  for (uint64_t seed : {1u, 2u, 3u}) {
    const std::vector<BenchRecord> records = mixed_batch(101, seed);
    const std::vector<orvel::TrackSummary> summaries = orvel::summarize(records);
    ASSERT_EQ(summaries.size(), 1u);
    const orvel::TrackSummary &s = summaries[0];
    std::vector<Observation<uint64_t>> fuel;
    std::vector<Observation<double>> seconds;
    double par2_seconds = 0, par2_fuel = 0;
    unsigned solved = 0;
    for (const BenchRecord &r : records) {
      solved += r.solved;
      // Unsolved: what it spent, a timed-out run its timeout; no figures count as 0 fuel.
      fuel.push_back({r.fuel_consumed.value_or(0), !r.solved});
      seconds.push_back({r.outcome == "timed_out" ? 2.0 : r.plugin_seconds, !r.solved});
      par2_seconds += r.solved ? r.plugin_seconds : 4.0;
      par2_fuel += r.solved ? static_cast<double>(*r.fuel_consumed) : 2000.0;
    }
    EXPECT_EQ(s.runs, 101u);
    EXPECT_EQ(s.solved, solved);
    EXPECT_EQ(s.fuel_median, percentile_by_definition(fuel, 50)) << seed;
    EXPECT_EQ(s.fuel_p90, percentile_by_definition(fuel, 90)) << seed;
    EXPECT_EQ(s.seconds_median, percentile_by_definition(seconds, 50)) << seed;
    EXPECT_EQ(s.seconds_p90, percentile_by_definition(seconds, 90)) << seed;
    ASSERT_TRUE(s.par2_seconds && s.par2_fuel);
    EXPECT_NEAR(*s.par2_seconds, par2_seconds / 101, 1e-12);
    EXPECT_NEAR(*s.par2_fuel, par2_fuel / 101, 1e-9);
  }
}

TEST(BenchFigures, EachBoundOfACensoredPercentile) {
  using O = Observation<uint64_t>;
  using E = Estimate<uint64_t>;
  struct Case {
    std::vector<O> sample;
    double p;
    E expected;
  };
  const Case cases[] = {
      {{{5, false}, {7, false}, {9, true}}, 50, {7, Bound::exact}},     // nothing unsolved below
      {{{3, true}, {5, false}, {7, false}}, 50, {5, Bound::at_least}},  // the 3+ may need more
      {{{3, true}, {5, false}, {5, false}}, 50, {5, Bound::exact}},     // either way the 2nd is 5
      {{{3, false}, {5, true}, {5, false}}, 50, {5, Bound::exact}},     // 5 sorts before 5+
      {{{3, false}, {5, true}, {6, false}}, 50, {5, Bound::above}},     // falls on 5+
      {{{1, false}, {2, false}, {3, false}, {4, true}}, 90, {4, Bound::above}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(orvel::censored_percentile(c.sample, c.p), c.expected)
        << c.sample[0].value << " " << c.p;
    EXPECT_EQ(percentile_by_definition(c.sample, c.p), c.expected);
  }
}

TEST(BenchFigures, Par2NeedsALimit) {
  std::vector<BenchRecord> records = mixed_batch(10, 7);
  for (BenchRecord &r : records) {
    r.settings.timeout_seconds = 0;
    r.settings.fuel_budget = INT64_MAX;  // unlimited: nothing to count twice
  }
  orvel::TrackSummary s = orvel::summarize(records)[0];
  EXPECT_FALSE(s.par2_seconds);
  EXPECT_FALSE(s.par2_fuel);
  // A processor-time limit stands in for the timeout.
  for (BenchRecord &r : records) r.settings.cpu_limit_seconds = 3;
  s = orvel::summarize(records)[0];
  ASSERT_TRUE(s.par2_seconds);
  double expected = 0;
  for (const BenchRecord &r : records) expected += r.solved ? r.plugin_seconds : 6.0;
  EXPECT_NEAR(*s.par2_seconds, expected / 10, 1e-12);
}

TEST(BenchFigures, AllRunsUnsolvedGiveLowerBounds) {
  std::vector<BenchRecord> records = mixed_batch(20, 9);
  for (BenchRecord &r : records) {
    r.outcome = "unsolved";
    r.solved = false;
    r.fuel_consumed = 500;
  }
  const orvel::TrackSummary s = orvel::summarize(records)[0];
  EXPECT_EQ(s.fuel_median, (Estimate<uint64_t>{500, Bound::above}));
  const std::string table = orvel::summary_table({s});
  EXPECT_NE(table.find(">500"), std::string::npos) << table;
}

// A comparison fixture: five instances, seeds 1 and 2, A and B alternating lines.
std::vector<BenchRecord> comparison_batch(
    const std::vector<std::pair<std::optional<uint64_t>, std::optional<uint64_t>>> &fuel) {
  std::vector<BenchRecord> records;
  for (std::size_t i = 0; i < fuel.size(); ++i)
    for (int plugin = 0; plugin < 2; ++plugin) {
      BenchRecord r;
      r.file = "f" + std::to_string(i % 3) + ".cnf";
      r.seed = std::to_string(i);
      r.settings.plugin = plugin == 0 ? "a.so" : "b.so";
      r.settings.plugin_sha256 = plugin == 0 ? "aaaa" : "bbbb";
      const std::optional<uint64_t> f = plugin == 0 ? fuel[i].first : fuel[i].second;
      r.solved = f.has_value();
      r.outcome = r.solved ? "solved" : "unsolved";
      r.fuel_consumed = f.value_or(99999);
      records.push_back(r);
    }
  return records;
}

TEST(BenchFigures, ComparisonCountsAndRatioMatchAHandComputation) {
  const std::vector<BenchRecord> records = comparison_batch(
      {{100, 50}, {200, 400}, {std::nullopt, 10}, {300, std::nullopt}, {80, 40}, {10, 10}});
  const orvel::Comparison c = orvel::compare_plugins(records);
  EXPECT_EQ(c.plugin_a, "a.so");
  EXPECT_EQ(c.plugin_b, "b.so");
  EXPECT_EQ(c.overall.pairs, 6u);
  EXPECT_EQ(c.overall.solved_a, 5u);
  EXPECT_EQ(c.overall.solved_b, 5u);
  EXPECT_EQ(c.overall.only_a, 1u);
  EXPECT_EQ(c.overall.only_b, 1u);
  // Both solved: ratios 0.5, 2, 0.5, 1; their geometric mean is (0.5 * 2 * 0.5 * 1)^(1/4).
  ASSERT_TRUE(c.overall.fuel_ratio);
  EXPECT_EQ(c.overall.fuel_ratio->pairs, 4u);
  EXPECT_NEAR(c.overall.fuel_ratio->geometric_mean, std::pow(0.5, 0.25), 1e-12);
  // Rows by file: f0 holds instances 0 and 3, f1 1 and 4, f2 2 and 5.
  ASSERT_EQ(c.rows.size(), 3u);
  EXPECT_EQ(c.rows[0].row, "f0.cnf");
  EXPECT_EQ(c.rows[0].only_a, 1u);
  EXPECT_NEAR(c.rows[1].fuel_ratio->geometric_mean, 1.0, 1e-12);  // 2 and 0.5
  EXPECT_EQ(c.rows[2].only_b, 1u);
  const std::string table = orvel::comparison_table(c);
  EXPECT_NE(table.find("A = a.so"), std::string::npos) << table;
  EXPECT_NE(table.find("0.8409"), std::string::npos) << table;
}

// A plug-in built without metering spends 0 fuel on every run: it has no fuel figures (no exact
// median of 0), the comparison says why it has no ratio, and the fuel plots leave it out while
// the time plots keep it.
TEST(BenchFigures, AnUnmeteredPlugInHasNoFuelFigures) {
  std::vector<BenchRecord> records =
      comparison_batch({{100, 0}, {200, 0}, {std::nullopt, 0}, {300, std::nullopt}});
  for (BenchRecord &r : records) {
    r.plugin_seconds = 0.5;
    if (r.settings.plugin_sha256 == "bbbb") r.fuel_consumed = 0;  // also when unsolved
  }
  EXPECT_EQ(orvel::unmetered_plugins(records), std::vector<std::string>{"bbbb"});
  std::size_t unmetered_rows = 0;
  for (const orvel::TrackSummary &s : orvel::summarize(records)) {
    EXPECT_EQ(s.unmetered, s.plugin == "B") << s.track;
    if (!s.unmetered) continue;
    ++unmetered_rows;
    EXPECT_FALSE(s.fuel_median);
    EXPECT_TRUE(s.seconds_median);
  }
  EXPECT_EQ(unmetered_rows, 3u);
  const std::string table = orvel::summary_table(orvel::summarize(records));
  EXPECT_NE(table.find("unmetered: a plug-in built without metering"), std::string::npos) << table;
  const orvel::Comparison c = orvel::compare_plugins(records);
  EXPECT_TRUE(c.unmetered_b);
  EXPECT_FALSE(c.unmetered_a);
  EXPECT_FALSE(c.overall.fuel_ratio);
  EXPECT_EQ(c.overall.solved_b, 3u);
  const std::string comparison = orvel::comparison_table(c);
  EXPECT_NE(comparison.find("b.so (SHA-256 bbbb..., unmetered: it reports no fuel)"),
            std::string::npos)
      << comparison;
  EXPECT_EQ(orvel::comparison_cells(c).back().at(6), "unmetered");
  // A and B are drawn in the time panel of the cactus plot, only A in the fuel panel and the
  // run-length distribution; the scatter plot compares time alone.
  const std::string cactus = orvel::cactus_script(records, "c.svg");
  const std::size_t time_panel = cactus.find("set ylabel 'time");
  ASSERT_NE(time_panel, std::string::npos);
  EXPECT_EQ(cactus.substr(0, time_panel).find("[B]"), std::string::npos) << cactus;
  EXPECT_NE(cactus.find("[B]", time_panel), std::string::npos) << cactus;
  const std::string rld = orvel::run_length_script(records, "r.svg");
  EXPECT_EQ(rld.find("[B]'"), std::string::npos) << rld;
  EXPECT_NE(rld.find("[A]'"), std::string::npos) << rld;
  const std::string scatter = orvel::scatter_script(records, "s.svg");
  EXPECT_NE(scatter.find("set multiplot layout 1,1 "), std::string::npos) << scatter;
  EXPECT_EQ(scatter.find("'fuel'"), std::string::npos) << scatter;
}

// One point per pair both made, at A's and B's cost; a run one of them did not solve sits at
// the border of the axes, the decade above every cost; the lines B = A, 2A and A/2 are drawn.
TEST(BenchFigures, ScatterPlotsEachPairWithUnsolvedRunsAtTheBorder) {
  std::vector<BenchRecord> records = comparison_batch({{100, 50}, {2000, std::nullopt}, {30, 60}});
  records.pop_back();  // instance 2 has no run of B: left out
  for (BenchRecord &r : records) r.plugin_seconds = static_cast<double>(*r.fuel_consumed) / 1000;
  const std::string script = orvel::scatter_script(records, "s.svg");
  EXPECT_NE(script.find("set multiplot layout 1,2 "), std::string::npos) << script;
  EXPECT_NE(script.find("$fuel0both << EOD\n100 50\nEOD\n"), std::string::npos) << script;
  // B's unsolved run spent 99999 fuel: the border is 10^5 on both axes.
  EXPECT_NE(script.find("$fuel0either << EOD\n2000 100000\nEOD\n"), std::string::npos) << script;
  EXPECT_NE(script.find("set xrange [10:100000]\nset yrange [10:100000]\n"), std::string::npos)
      << script;
  EXPECT_NE(script.find("$time1both << EOD\n0.10000000000000001 0.050000000000000003\nEOD\n"),
            std::string::npos)
      << script;
  for (const char *line : {"plot x with lines", "2*x with lines", "x/2 with lines"})
    EXPECT_NE(script.find(line), std::string::npos) << line;
  EXPECT_EQ(orvel::scatter_script({records[0]}, "s.svg"), "");
}

// The per-instance run-length distribution has a line per file and plug-in, however many rows.
TEST(BenchFigures, RunLengthPerInstanceHasALinePerFile) {
  const std::vector<BenchRecord> records =
      comparison_batch({{100, 50}, {200, 400}, {std::nullopt, 10}, {300, std::nullopt}});
  const std::string script = orvel::instance_run_length_script(records, "r.svg");
  for (const char *title : {"'f0.cnf [A]'", "'f0.cnf [B]'", "'f1.cnf [A]'", "'f2.cnf [B]'"})
    EXPECT_NE(script.find(title), std::string::npos) << title << "\n" << script;
  // f0 holds instances 0 and 3: A solved both, at 100 and 300 fuel.
  EXPECT_NE(script.find("$g0 << EOD\n100 0.5\n300 1\nEOD\n"), std::string::npos) << script;
}

// The kernel's processor time and resident memory are columns of their own: the median over all
// runs (an unsolved one as a lower bound, a timed-out one at least the processor-time limit),
// PAR-2 with that limit, and the largest peak.
TEST(BenchFigures, ProcessorTimeAndResidentMemoryFromTheKernel) {
  std::vector<BenchRecord> records = mixed_batch(9, 4);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].cpu_seconds = 0.1 * static_cast<double>(i + 1);
    records[i].peak_rss_bytes = 1024 * (100 + i);
    records[i].settings.cpu_limit_seconds = 3;
  }
  std::vector<Observation<double>> cpu;
  double par2 = 0;
  for (const BenchRecord &r : records) {
    const bool timed_out = r.outcome == "timed_out";
    cpu.push_back({timed_out ? 3.0 : *r.cpu_seconds, !r.solved});
    par2 += r.solved ? *r.cpu_seconds : 6.0;
  }
  const orvel::TrackSummary s = orvel::summarize(records).at(0);
  EXPECT_EQ(s.cpu_median, orvel::censored_percentile(cpu, 50));
  ASSERT_TRUE(s.par2_cpu);
  EXPECT_NEAR(*s.par2_cpu, par2 / 9, 1e-12);
  EXPECT_EQ(s.peak_rss, 1024u * 108);
  const orvel::SummaryCells cells = orvel::summary_cells({s});
  const auto column = [&](const std::string &name) {
    const auto at = std::find(cells.rows[0].begin(), cells.rows[0].end(), name);
    return at == cells.rows[0].end()
               ? std::string("missing")
               : cells.rows[1][static_cast<std::size_t>(at - cells.rows[0].begin())];
  };
  EXPECT_EQ(column("peak RSS"), "108 KiB");
  EXPECT_NE(column("CPU median"), "-");
  // A line without the kernel's figures leaves the row without them, not with a 0.
  records[3].cpu_seconds.reset();
  EXPECT_FALSE(orvel::summarize(records).at(0).cpu_median);
  EXPECT_EQ(orvel::summary_cells(orvel::summarize(records)).rows[1].size(), cells.rows[1].size());
}

TEST(BenchFigures, BootstrapIntervalFollowsItsStatedProcedure) {
  std::vector<double> ratios;
  std::mt19937_64 make(5);
  for (int i = 0; i < 37; ++i)
    ratios.push_back(std::exp(static_cast<double>(make() % 2000) / 1000.0 - 1.0));
  const std::optional<orvel::RatioEstimate> estimate = orvel::paired_ratio(ratios);
  ASSERT_TRUE(estimate);
  // The same ratios in another order (the lines of shards, say) give the same interval.
  const std::vector<double> reversed(ratios.rbegin(), ratios.rend());
  const std::optional<orvel::RatioEstimate> again = orvel::paired_ratio(reversed);
  EXPECT_EQ(again->low, estimate->low);
  EXPECT_EQ(again->high, estimate->high);
  // The procedure as the header states it, written out again: resamples of the ratios sorted.
  std::sort(ratios.begin(), ratios.end());
  std::mt19937_64 draws(orvel::kBootstrapSeed);
  std::vector<double> means;
  for (unsigned b = 0; b < orvel::kBootstrapResamples; ++b) {
    double product_log = 0;
    for (std::size_t k = 0; k < ratios.size(); ++k)
      product_log += std::log(ratios[draws() % ratios.size()]);
    means.push_back(std::exp(product_log / static_cast<double>(ratios.size())));
  }
  std::sort(means.begin(), means.end());
  EXPECT_NEAR(estimate->low, means[249], 1e-12);    // rank ceil(0.025 * 10000) = 250
  EXPECT_NEAR(estimate->high, means[9749], 1e-12);  // rank 9750
  EXPECT_LT(estimate->low, estimate->geometric_mean);
  EXPECT_GT(estimate->high, estimate->geometric_mean);
  // Equal ratios leave nothing to resample; no ratios, nothing to estimate.
  const std::optional<orvel::RatioEstimate> flat = orvel::paired_ratio({1.5, 1.5, 1.5});
  EXPECT_NEAR(flat->low, 1.5, 1e-12);
  EXPECT_NEAR(flat->high, 1.5, 1e-12);
  EXPECT_FALSE(orvel::paired_ratio({}));
}

TEST(BenchFigures, ProgressEstimateWeighsEachGroupByItsOwnCost) {
  // Two groups of ten: the first costs 1 s a job, the second 100 s.
  orvel::ProgressDisplay progress({10, 10});
  EXPECT_LT(progress.seconds_left(1), 0);  // nothing done yet: no estimate
  progress.record(0, true, 1);
  progress.record(1, true, 100);
  // Done 101 s of work in 10 s; left 9 + 900 s of work.
  EXPECT_NEAR(progress.seconds_left(10), 10 * 909.0 / 101, 1e-9);
  // A group with nothing done yet counts at the mean of all.
  orvel::ProgressDisplay fresh({4, 4});
  fresh.record(0, true, 2);
  EXPECT_NEAR(fresh.seconds_left(2), 2 * (3 * 2.0 + 4 * 2.0) / 2, 1e-9);
}

}  // namespace
