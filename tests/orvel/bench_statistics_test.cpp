// The figures of orvel bench: nearest-rank percentiles, the per-track summary, the result
// lines read back, and the data the plot is drawn from.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/orvel/bench/bench_plot.h"
#include "host/orvel/bench/bench_statistics.h"
#include "host/orvel/support/usage_error.h"
#include "tests/support/orvel_process.h"

namespace {

using orvel::BenchRecord;
using orvel::Bound;
using orvel::Estimate;

BenchRecord record(const std::string &track, uint32_t ratio, const std::string &outcome,
                   uint64_t fuel, double seconds, int64_t memory) {
  BenchRecord r;
  r.track = track;
  r.variable_count = 100;
  r.clause_ratio_permille = ratio;
  r.outcome = outcome;
  r.solved = outcome == "solved";
  r.fuel_consumed = fuel;
  r.plugin_seconds = seconds;
  r.max_memory_usage = memory;
  return r;
}

TEST(BenchStatistics, NearestRankPercentiles) {
  EXPECT_EQ(orvel::percentile(std::vector<uint64_t>{}, 50), std::nullopt);
  EXPECT_EQ(orvel::percentile(std::vector<uint64_t>{7}, 90), 7u);
  // Ten values 1..10 unsorted: the median is the 5th, the 90th percentile the 9th.
  const std::vector<uint64_t> ten = {10, 3, 7, 1, 9, 2, 8, 4, 6, 5};
  EXPECT_EQ(orvel::percentile(ten, 50), 5u);
  EXPECT_EQ(orvel::percentile(ten, 90), 9u);
  EXPECT_EQ(orvel::percentile(ten, 100), 10u);
  EXPECT_EQ(orvel::percentile(std::vector<double>{0.5, 0.25, 0.75}, 50), 0.5);
}

TEST(BenchStatistics, SummaryPerTrackInOrderOfAppearance) {
  const std::vector<BenchRecord> records = {
      record("b", 4200, "solved", 10, 0.1, 500),
      record("a", 3000, "solved", 1, 0.01, 100),
      record("b", 4200, "unsolved", 30, 0.3, 700),
      record("b", 4200, "fuel_exhausted", 20, 0.2, 600),
      record("b", 4200, "crashed", 0, 9.0, 0),
      record("a", 3000, "solved", 2, 0.02, 90),
  };
  const std::vector<orvel::TrackSummary> summaries = orvel::summarize(records);
  ASSERT_EQ(summaries.size(), 2u);
  EXPECT_EQ(summaries[0].track, "b");
  EXPECT_EQ(summaries[0].runs, 4u);
  EXPECT_EQ(summaries[0].solved, 1u);
  EXPECT_EQ(summaries[0].faults, 1u);
  EXPECT_EQ(summaries[0].fuel_exhausted, 1u);
  EXPECT_DOUBLE_EQ(summaries[0].solve_rate(), 0.25);
  // Every run counts, the unsolved ones as lower bounds: fuel 0+, 10, 20+, 30+. The median falls
  // on 10, but the run below it might need more: at least 10.
  EXPECT_EQ(summaries[0].fuel_median, (Estimate<uint64_t>{10, Bound::at_least}));
  EXPECT_EQ(summaries[0].fuel_p90, (Estimate<uint64_t>{30, Bound::above}));
  // Times 0.1, 0.2+, 0.3+, 9+: the median falls on an unsolved run.
  EXPECT_EQ(summaries[0].seconds_median, (Estimate<double>{0.2, Bound::above}));
  EXPECT_EQ(summaries[1].fuel_median, (Estimate<uint64_t>{1, Bound::exact}));
  EXPECT_EQ(summaries[0].peak_memory, 700);
  EXPECT_EQ(summaries[1].solved, 2u);
  const std::string table = orvel::summary_table(summaries);
  EXPECT_NE(table.find("25.0%"), std::string::npos) << table;
  EXPECT_NE(table.find("100.0%"), std::string::npos) << table;
  EXPECT_NE(table.find(">200.00 ms"), std::string::npos) << table;
  EXPECT_NE(table.find(">=10 "), std::string::npos) << table;
  EXPECT_NE(table.find("needing more than it spent"), std::string::npos) << table;
}

TEST(BenchStatistics, ResultLinesReadBack) {
  BenchRecord r =
      record("variable_count=100,clause_ratio_permille=4200", 4200, "timed_out", 5, 1.5, 64);
  r.fuel_consumed.reset();
  r.runtime_signature = 18446744073709551615ull;
  r.message = "timed out";
  const BenchRecord back =
      orvel::bench_record_from_json(nlohmann::json::parse(orvel::to_json(r).dump()));
  EXPECT_EQ(orvel::to_json(back), orvel::to_json(r));
  EXPECT_FALSE(back.fuel_consumed.has_value());
  EXPECT_THROW(orvel::bench_record_from_json(nlohmann::json::parse("{\"track\": \"x\"}")),
               std::runtime_error);
  EXPECT_THROW(orvel::bench_record_from_json(nlohmann::json::parse("[1]")), std::runtime_error);
}

TEST(BenchPlot, ScriptHoldsOneSortedBlockPerSize) {
  std::vector<BenchRecord> records = {record("x", 4500, "unsolved", 900, 1, 1),
                                      record("y", 3000, "solved", 100, 1, 1),
                                      record("z", 4500, "solved", 50, 1, 1)};
  records[2].variable_count = 200;
  records[2].track = "z";
  const std::string script = orvel::plot_script(orvel::summarize(records), "out \"1\".svg");
  EXPECT_NE(script.find("set output \"out \\\"1\\\".svg\""), std::string::npos) << script;
  EXPECT_NE(script.find("$n0 << EOD\n3.000 100.00 100\n4.500 0.00 900\nEOD\n"), std::string::npos)
      << script;
  // The axes' ranges are set, so that one track (one point) draws without a warning.
  EXPECT_NE(script.find("set xrange [3:4.5]"), std::string::npos) << script;
  EXPECT_NE(script.find("set y2range [50:900]"), std::string::npos) << script;
  EXPECT_NE(script.find("$n1 << EOD\n4.500 100.00 50\nEOD\n"), std::string::npos) << script;
  EXPECT_NE(script.find("title 'solved, n=200'"), std::string::npos);
}

TEST(BenchPlot, RunLengthAndCactusCountEveryRun) {
  // Four runs of one track, two solved: the distribution climbs to 2 of 4, not to 1.
  const std::vector<BenchRecord> records = {
      record("t", 4200, "solved", 30, 0.3, 1), record("t", 4200, "unsolved", 99, 1, 1),
      record("t", 4200, "solved", 10, 0.1, 1), record("t", 4200, "timed_out", 5, 2, 1)};
  const std::string rld = orvel::run_length_script(records, "r.svg");
  EXPECT_NE(rld.find("$g0 << EOD\n10 0.25\n30 0.5\nEOD\n"), std::string::npos) << rld;
  EXPECT_NE(rld.find("set logscale x"), std::string::npos) << rld;
  // Whole decades, so that the fuel axis has labelled ticks even when every run is alike.
  EXPECT_NE(rld.find("set xrange [10:100]\n"), std::string::npos) << rld;
  const std::string cactus = orvel::cactus_script(records, "c.svg");
  EXPECT_NE(cactus.find("$g0 << EOD\n1 10 0.10000000000000001\n2 30 0.29999999999999999\nEOD\n"),
            std::string::npos)
      << cactus;
  EXPECT_THROW(orvel::plot_files("plot.pdf"), orvel::UsageError);
  EXPECT_EQ(orvel::plot_files("out/p.png").run_length, "out/p-rld.png");
  // With the kernel's processor time on every line, a third panel draws it, sorted on its own.
  std::vector<BenchRecord> measured = records;
  for (std::size_t i = 0; i < measured.size(); ++i) measured[i].cpu_seconds = 0.5 - 0.1 * i;
  const std::string with_cpu = orvel::cactus_script(measured, "c.svg");
  EXPECT_NE(with_cpu.find("set multiplot layout 1,3 "), std::string::npos) << with_cpu;
  EXPECT_NE(with_cpu.find("$g0 << EOD\n1 10 0.10000000000000001 0.29999999999999999\n2 30 "
                          "0.29999999999999999 0.5\nEOD\n"),
            std::string::npos)
      << with_cpu;
  EXPECT_NE(with_cpu.find("using 1:4 "), std::string::npos) << with_cpu;
}

// Row names are file names, which hold the characters of gnuplot's text markup: drawn, each
// text reads as it was written, in every plot and both image formats.
TEST(BenchPlot, TextsAreShownAsWritten) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed";
  const std::string name = "satlib_flat50^2{x}@y&z~w";
  std::vector<BenchRecord> records = {record(name, 4200, "solved", 30, 0.3, 1),
                                      record(name, 4200, "solved", 10, 0.1, 1)};
  const orvel_test::ScratchDirectory scratch("bench_plot_text");
  ASSERT_TRUE(scratch.created());
  const std::string svg = scratch.path("c.svg");
  orvel::run_gnuplot(orvel::cactus_script(records, svg), svg);
  EXPECT_TRUE(orvel_test::contains(orvel_test::read_file(svg), "satlib_flat50^2{x}@y&amp;z~w"))
      << orvel_test::read_file(svg);
  for (const char *image : {"r.svg", "r.png"}) {
    const std::string script = orvel::run_length_script(records, scratch.path(image));
    EXPECT_TRUE(orvel_test::contains(script, " noenhanced ")) << script;
    EXPECT_FALSE(orvel_test::contains(script, " enhanced ")) << script;
  }
}

}  // namespace
