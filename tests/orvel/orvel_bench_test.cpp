// orvel bench run as a process for what benchmarkers use it for: batches of files, the figures
// of the table (censored percentiles, PAR-2) and of a comparison of two plug-ins, each checked
// against a computation from the JSON lines written here; the settings on every line and the
// rules for merging and resuming; --cpu-limit; the plot files.
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/orvel_process.h"

namespace {

using orvel_test::ProcessResult;
using orvel_test::read_file;
using orvel_test::write_file;

bool contains(const std::string &text, const std::string &part) {
  return text.find(part) != std::string::npos;
}

std::vector<nlohmann::json> json_lines(const std::string &text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

// A table printed by bench: the header line starts with `first`; each row is split at runs of
// two or more spaces, and its cells are keyed by the header's names.
std::vector<std::map<std::string, std::string>> table_rows(const std::string &text,
                                                           const std::string &first) {
  auto cells = [](const std::string &line) {
    std::vector<std::string> out;
    std::size_t pos = 0;
    while (pos < line.size()) {
      const std::size_t gap = line.find("  ", pos);
      const std::string cell =
          line.substr(pos, gap == std::string::npos ? std::string::npos : gap - pos);
      if (!cell.empty()) out.push_back(cell);
      if (gap == std::string::npos) break;
      pos = line.find_first_not_of(' ', gap);
      if (pos == std::string::npos) break;
    }
    return out;
  };
  std::vector<std::map<std::string, std::string>> rows;
  std::istringstream in(text);
  std::vector<std::string> header;
  for (std::string line; std::getline(in, line);) {
    if (header.empty()) {
      if (line.rfind(first + "  ", 0) == 0) header = cells(line);
      continue;
    }
    const std::vector<std::string> row = cells(line);
    if (row.size() != header.size()) break;
    std::map<std::string, std::string> keyed;
    for (std::size_t i = 0; i < row.size(); ++i) keyed[header[i]] = row[i];
    rows.push_back(keyed);
  }
  return rows;
}

std::string fixed(double value, int digits) {
  char text[64];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Three small satisfiable files; the second has a seed line of the short kind fuzzers write.
const char *const kFiles[][2] = {
    {"a.cnf",
     "c seed 0200000000000000000000000000000000000000000000000000000000000000\np cnf 3 2\n1 2 "
     "0\n-1 3 0\n"},
    {"b.cnf", "c seed 1\np cnf 4 3\r\n1 -2 0\r\n2 3 0\r\n-3 4 0\r\n"},
    {"sub/c.cnf", "p cnf 2 1\n1 2 0\n%\n0\n"},
};

class OrvelBench : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.created());
    ::mkdir(path("sub").c_str(), 0755);
    for (const auto &[name, text] : kFiles) write_file(path(name), text);
  }
  std::string path(const std::string &name) const { return scratch_.path(name); }
  ProcessResult orvel(const std::vector<std::string> &arguments) const {
    return orvel_test::run_process(scratch_, ORVEL_PATH, arguments);
  }
  // The fuel budget under which about half the runs of the track and seeds are solved: the
  // median of what each run spends without a budget (a run solved within the budget makes the
  // same search under it). Taken from the build under test, whose fuel costs may change.
  std::string half_solving_budget(const std::string &track, const std::string &seeds) const {
    const ProcessResult run = orvel({"bench", "--track", track, "--seeds", seeds, "--plugin",
                                     DROVANE_PLUGIN_PATH, "--output", "-"});
    std::vector<uint64_t> fuel;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      fuel.push_back(nlohmann::json::parse(line)["fuel_consumed"]);
    std::sort(fuel.begin(), fuel.end());
    return fuel.empty() ? "0" : std::to_string(fuel[fuel.size() / 2 - 1]);
  }

 private:
  orvel_test::ScratchDirectory scratch_{"orvel_bench_test"};
};

TEST_F(OrvelBench, FilesDirectoriesAndListsRunOncePerFileAndSeed) {
  write_file(path("list.txt"), "# the instances\n" + path("a.cnf") + "\n\n" + path("b.cnf") + "\n");
  // a.cnf is named twice (directly and through the list): it runs once, with a warning.
  const ProcessResult run = orvel({"bench", path("a.cnf"), path("sub"), "--files", path("list.txt"),
                                   "--plugin", DROVANE_PLUGIN_PATH, "--output", path("r.jsonl")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.err, "is the same file as " + path("a.cnf") + "; it runs once"))
      << run.err;
  const std::vector<nlohmann::json> lines = json_lines(read_file(path("r.jsonl")));
  ASSERT_EQ(lines.size(), 3u);
  std::map<std::string, nlohmann::json> by_file;
  for (const nlohmann::json &line : lines) by_file[line["file"].get<std::string>()] = line;
  // Each file runs with its own seed (all zero for a seed comment that is no seed).
  EXPECT_EQ(by_file[path("a.cnf")]["seed"],
            "0200000000000000000000000000000000000000000000000000000000000000");
  EXPECT_TRUE(by_file[path("a.cnf")]["seed_index"].is_null());
  EXPECT_EQ(by_file[path("b.cnf")]["seed"], std::string(64, '0'));
  EXPECT_EQ(by_file[path("sub/c.cnf")]["directory"], path("sub"));
  for (const nlohmann::json &line : lines) {
    EXPECT_EQ(line["outcome"], "solved") << line;
    EXPECT_FALSE(line.contains("track")) << line;
  }
  // A row per file, and one for the directory.
  const auto rows = table_rows(run.out, "instances");
  ASSERT_EQ(rows.size(), 3u) << run.out;
  EXPECT_EQ(rows[1].at("instances"), path("sub"));
  EXPECT_EQ(rows[1].at("solved"), "1");

  // With --seeds every file runs once per seed, seed k as for tracks.
  const ProcessResult seeded =
      orvel({"bench", path("sub"), path("b.cnf"), "--seeds", "3..5", "--plugin",
             DROVANE_PLUGIN_PATH, "--output", path("s.jsonl")});
  ASSERT_EQ(seeded.status, 0) << seeded.err;
  const std::vector<nlohmann::json> runs = json_lines(read_file(path("s.jsonl")));
  ASSERT_EQ(runs.size(), 6u);
  std::multiset<uint64_t> seeds;
  for (const nlohmann::json &line : runs) seeds.insert(line["seed_index"].get<uint64_t>());
  EXPECT_EQ(seeds, (std::multiset<uint64_t>{3, 3, 4, 4, 5, 5}));
  for (const nlohmann::json &line : runs)
    if (line["seed_index"] == 4) EXPECT_EQ(line["seed"], "04" + std::string(62, '0'));

  // A file the reader refuses stops the batch before any call.
  write_file(path("sub/bad.cnf"), "p cnf 2 1\n1 x 0\n");
  const ProcessResult bad =
      orvel({"bench", path("sub"), "--plugin", DROVANE_PLUGIN_PATH, "--output", path("n.jsonl")});
  EXPECT_EQ(bad.status, 2);
  EXPECT_TRUE(contains(bad.err, path("sub/bad.cnf") + ":2: 'x' is not a literal")) << bad.err;
  EXPECT_FALSE(orvel_test::file_exists(path("n.jsonl")));
}

// A corpus as it comes: a list beside its instances, a file named and also in a named
// directory, and files that cannot be read.
TEST_F(OrvelBench, ListsResolveBesideThemselvesAndEveryRowKeepsItsFiles) {
  // Relative paths of a list name files beside it, wherever orvel runs.
  write_file(path("sub/list.txt"), "c.cnf\n../a.cnf\n");
  const ProcessResult listed = orvel({"bench", "--files", path("sub/list.txt"), "--plugin",
                                      DROVANE_PLUGIN_PATH, "--output", path("l.jsonl")});
  ASSERT_EQ(listed.status, 0) << listed.err;
  std::set<std::string> files;
  for (const nlohmann::json &line : json_lines(read_file(path("l.jsonl"))))
    files.insert(line["file"]);
  EXPECT_EQ(files, (std::set<std::string>{path("sub/c.cnf"), path("sub/../a.cnf")}));

  // Named and found in a named directory: both rows keep it, and the warning names both places.
  const ProcessResult both = orvel({"bench", path("sub/c.cnf"), path("sub"), "--plugin",
                                    DROVANE_PLUGIN_PATH, "--output", path("b.jsonl")});
  ASSERT_EQ(both.status, 0) << both.err;
  EXPECT_TRUE(contains(both.err, path("sub/c.cnf") + " (in directory " + path("sub") +
                                     ") is the same file as " + path("sub/c.cnf") +
                                     " (named itself)"))
      << both.err;
  const auto rows = table_rows(both.out, "instances");
  ASSERT_EQ(rows.size(), 2u) << both.out;
  for (const auto &row : rows) EXPECT_EQ(row.at("runs"), "1") << both.out;
  EXPECT_EQ(json_lines(read_file(path("b.jsonl"))).size(), 2u);
  // Read back, the two are two runs, not one counted twice.
  const ProcessResult from = orvel({"bench", "--from", path("b.jsonl")});
  EXPECT_FALSE(contains(from.err, "already counted")) << from.err;
  EXPECT_EQ(table_rows(from.out, "instances").size(), 2u) << from.out;
}

TEST_F(OrvelBench, EveryUnreadableInputIsNamedAtOnceAndCanBeSkipped) {
  write_file(path("sub/bad.cnf"), "p cnf 2 1\n1 x 0\n");
  write_file(path("sub/short.cnf"), "p cnf 2 3\n1 2 0\n");
  const std::vector<std::string> batch = {"bench",          path("sub"),    path("b.cnf"),
                                          path("gone.cnf"), "--plugin",     DROVANE_PLUGIN_PATH,
                                          "--output",       path("r.jsonl")};
  const ProcessResult refused = orvel(batch);
  EXPECT_EQ(refused.status, 2);
  for (const std::string &named :
       {std::string("3 inputs cannot be read"), path("sub/bad.cnf") + ":2: 'x' is not a literal",
        path("sub/short.cnf"), path("gone.cnf") + ": no such file or directory",
        std::string("--skip-unreadable")})
    EXPECT_TRUE(contains(refused.err, named)) << named << "\n" << refused.err;
  EXPECT_FALSE(orvel_test::file_exists(path("r.jsonl")));

  std::vector<std::string> skipping = batch;
  skipping.push_back("--skip-unreadable");
  const ProcessResult skipped = orvel(skipping);
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_TRUE(contains(skipped.err, "3 unreadable inputs were skipped (--skip-unreadable)"))
      << skipped.err;
  EXPECT_TRUE(contains(skipped.err, path("sub/bad.cnf") + ":2:")) << skipped.err;
  std::set<std::string> ran;
  for (const nlohmann::json &line : json_lines(read_file(path("r.jsonl"))))
    ran.insert(line["file"]);
  EXPECT_EQ(ran, (std::set<std::string>{path("sub/c.cnf"), path("b.cnf")}));
}

// Every line names its instance by digests that survive renaming, recompression and layout, and
// its known verdict; the table counts the answers against the verdicts.
TEST_F(OrvelBench, LinesIdentifyTheInstanceAndTheTableCountsVerdicts) {
  ::mkdir(path("v").c_str(), 0755);
  write_file(path("v/sat.cnf"), "c status SAT\np cnf 3 2\n1 2 0\n-1 3 0\n");
  write_file(path("v/layout.cnf"), "c another layout\np cnf 3 2\n 1  2 0 -1\t3\n0\n");
  write_file(path("v/unsat.cnf"), "p cnf 1 2\n1 0\n-1 0\n");
  ASSERT_EQ(std::system(
                ("gzip -c '" + path("v/sat.cnf") + "' > '" + path("v/copy.cnf.gz") + "'").c_str()),
            0);
  write_file(path("expected.txt"), "unsat.cnf UNSAT\nv/layout.cnf SAT\n");
  const ProcessResult run = orvel({"bench", path("v"), "--expected", path("expected.txt"),
                                   "--plugin", DROVANE_PLUGIN_PATH, "--fuel", "2000000", "--output",
                                   path("r.jsonl"), "--cores", "0"});
  ASSERT_EQ(run.status, 0) << run.err;
  std::map<std::string, nlohmann::json> by_name;
  for (const nlohmann::json &line : json_lines(read_file(path("r.jsonl")))) {
    const std::string file = line["file"];
    by_name[file.substr(file.rfind('/') + 1)] = line;
    EXPECT_EQ(line["core"], 0) << line;
  }
  ASSERT_EQ(by_name.size(), 4u);
  // The gzip copy is the same bytes; the other layout the same clauses only.
  EXPECT_EQ(by_name["copy.cnf.gz"]["instance_sha256"], by_name["sat.cnf"]["instance_sha256"]);
  EXPECT_EQ(by_name["copy.cnf.gz"]["clauses_sha256"], by_name["sat.cnf"]["clauses_sha256"]);
  EXPECT_NE(by_name["layout.cnf"]["instance_sha256"], by_name["sat.cnf"]["instance_sha256"]);
  EXPECT_EQ(by_name["layout.cnf"]["clauses_sha256"], by_name["sat.cnf"]["clauses_sha256"]);
  EXPECT_NE(by_name["unsat.cnf"]["clauses_sha256"], by_name["sat.cnf"]["clauses_sha256"]);
  EXPECT_EQ(by_name["sat.cnf"]["expected"], "SAT");      // its own status comment
  EXPECT_EQ(by_name["layout.cnf"]["expected"], "SAT");   // the expected file, by path
  EXPECT_EQ(by_name["unsat.cnf"]["expected"], "UNSAT");  // the expected file, by file name
  EXPECT_EQ(by_name["copy.cnf.gz"]["expected"], "SAT");  // the comment, decompressed
  const auto row = table_rows(run.out, "directory").at(0);
  EXPECT_EQ(row.at("runs"), "4");
  EXPECT_EQ(row.at("correct"), "3");
  EXPECT_EQ(row.at("wrong"), "0");
  EXPECT_EQ(row.at("unknown"), "1");
  EXPECT_EQ(row.at("rate"), "100.0%");  // 3 solved of the 3 runs that can be solved
  // The kernel's count of every call: processor time and peak resident memory.
  for (const auto &[name, line] : by_name) {
    EXPECT_GT(line["cpu_seconds"].get<double>(), 0) << line;
    EXPECT_GT(line["peak_rss_bytes"].get<uint64_t>(), 0u) << line;
  }
  EXPECT_TRUE(contains(row.at("peak RSS"), " KiB")) << run.out;
  EXPECT_TRUE(contains(run.err, " are one instance (clauses SHA-256 ")) << run.err;
  const ProcessResult cores = orvel({"bench", path("a.cnf"), "--cores", "0", "--jobs", "2"});
  EXPECT_EQ(cores.status, 2);
  EXPECT_TRUE(contains(cores.err, "--cores")) << cores.err;
}

TEST_F(OrvelBench, EveryLineRecordsTheSettingsThatDecideIt) {
  const ProcessResult run =
      orvel({"bench", path("a.cnf"), "--plugin", DROVANE_PLUGIN_PATH, "--fuel", "5000000",
             "--timeout", "30", "--memory-limit", "512", "--cpu-limit", "20", "--hyperparameters",
             "{\"x\": 1}", "--output", "-"});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  const nlohmann::json &line = lines[0];
  EXPECT_EQ(line["plugin"], DROVANE_PLUGIN_PATH);
  EXPECT_EQ(line["fuel_budget"], 5000000);
  EXPECT_EQ(line["timeout_seconds"], 30.0);
  EXPECT_EQ(line["cpu_limit_seconds"], 20.0);
  EXPECT_EQ(line["memory_limit_mib"], 512);
  EXPECT_EQ(line["hyperparameters"], "{\"x\": 1}");
  EXPECT_FALSE(line["orvel_version"].get<std::string>().empty());
  // The SHA-256 of the plug-in's file, as sha256sum computes it.
  const std::string command =
      "sha256sum '" + std::string(DROVANE_PLUGIN_PATH) + "' > '" + path("sum") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(line["plugin_sha256"], read_file(path("sum")).substr(0, 64));
}

TEST_F(OrvelBench, CensoredPercentilesAndPar2MatchTheLines) {
  // A fuel budget that some runs overrun: they count as lower bounds in the percentiles and at
  // twice the budget in PAR-2.
  const std::string track = "variable_count=20,clause_ratio_permille=3000";
  const std::string budget = half_solving_budget(track, "1..12");
  const ProcessResult run =
      orvel({"bench", "--track", track, "--seeds", "1..12", "--fuel", budget, "--timeout", "20",
             "--plugin", DROVANE_PLUGIN_PATH, "--output", path("r.jsonl")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(
      run.out, "PAR-2: the\nmean over all runs with an unsolved run counted at twice the limit"));
  const std::vector<nlohmann::json> lines = json_lines(read_file(path("r.jsonl")));
  ASSERT_EQ(lines.size(), 12u);
  std::vector<std::pair<uint64_t, bool>> fuel;  // (value, lower bound), sorted exact first on ties
  double par2_fuel = 0, par2_time = 0;
  unsigned solved = 0;
  for (const nlohmann::json &line : lines) {
    const bool ok = line["solved"].get<bool>();
    solved += ok;
    fuel.emplace_back(line["fuel_consumed"].get<uint64_t>(), !ok);
    par2_fuel += ok ? line["fuel_consumed"].get<double>() : 2 * std::stod(budget);
    par2_time += ok ? line["plugin_seconds"].get<double>() : 40.0;
  }
  ASSERT_GT(solved, 0u);
  ASSERT_LT(solved, 12u) << "the budget should leave some runs unsolved";
  std::sort(fuel.begin(), fuel.end());
  std::vector<uint64_t> exact;
  for (const auto &[value, lower_bound] : fuel)
    if (!lower_bound) exact.push_back(value);
  // At rank k: above an unsolved run's figure; exact when the k-th exact figure is the same; at
  // least it otherwise.
  auto shown = [&](std::size_t k) {
    const auto &[value, lower_bound] = fuel[k];
    const std::string prefix = lower_bound                             ? ">"
                               : k < exact.size() && exact[k] == value ? ""
                                                                       : ">=";
    return prefix + std::to_string(value);
  };
  const auto rows = table_rows(run.out, "track");
  ASSERT_EQ(rows.size(), 1u) << run.out;
  EXPECT_EQ(rows[0].at("solved"), std::to_string(solved));
  EXPECT_EQ(rows[0].at("fuel median"), shown(5));  // nearest rank ceil(0.5 * 12) = 6
  EXPECT_EQ(rows[0].at("fuel p90"), shown(10));    // ceil(0.9 * 12) = 11
  EXPECT_EQ(rows[0].at("PAR-2 fuel"), fixed(par2_fuel / 12, 0));
  EXPECT_EQ(rows[0].at("PAR-2 time"), fixed(par2_time / 12, 3) + " s");
  // Without a limit there is nothing to count twice.
  const ProcessResult unlimited = orvel({"bench", path("a.cnf"), "--plugin", DROVANE_PLUGIN_PATH});
  EXPECT_EQ(table_rows(unlimited.out, "file").at(0).at("PAR-2 fuel"), "-") << unlimited.out;
}

TEST_F(OrvelBench, ATimedOutRunCountsTheFuelItHadSpentAsALowerBound) {
  // The stand-in charges 100 units, then hangs until the timeout kills it.
  const ProcessResult run = orvel(
      {"bench", path("a.cnf"), "--seeds", "1..3", "--plugin", FAKE_PLUGIN_PATH, "--hyperparameters",
       "{\"do\": \"hang\"}", "--timeout", "0.2", "--fuel", "1000", "--output", path("r.jsonl")});
  ASSERT_EQ(run.status, 0) << run.err;
  for (const nlohmann::json &line : json_lines(read_file(path("r.jsonl")))) {
    EXPECT_EQ(line["outcome"], "timed_out");
    EXPECT_EQ(line["fuel_consumed"], 100) << line;
  }
  const std::map<std::string, std::string> row = table_rows(run.out, "file").at(0);
  EXPECT_EQ(row.at("fuel median"), ">100");
  EXPECT_EQ(row.at("time median"), ">200.00 ms");
  EXPECT_EQ(row.at("PAR-2 time"), "400.00 ms");  // twice the timeout for every run
  EXPECT_EQ(row.at("PAR-2 fuel"), "2000");
  EXPECT_EQ(row.at("timed out"), "3");
}

TEST_F(OrvelBench, TwoPlugInsAreComparedOnTheSameRuns) {
  // The stand-in plug-in spends 100 units a call; drovane spends more, and under this budget
  // does not solve every run.
  const std::string track = "variable_count=20,clause_ratio_permille=3000";
  const ProcessResult run = orvel(
      {"bench", "--track", track, "--seeds", "1..10", "--fuel", half_solving_budget(track, "1..10"),
       "--plugin", DROVANE_PLUGIN_PATH, "--plugin", FAKE_PLUGIN_PATH, "--output", path("r.jsonl")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> lines = json_lines(read_file(path("r.jsonl")));
  ASSERT_EQ(lines.size(), 20u);
  std::map<uint64_t, std::map<std::string, nlohmann::json>> by_seed;
  for (const nlohmann::json &line : lines) by_seed[line["seed_index"]][line["plugin"]] = line;
  unsigned solved_a = 0, solved_b = 0, only_a = 0, only_b = 0;
  double log_sum = 0;
  unsigned both = 0;
  for (auto &[seed, pair] : by_seed) {
    ASSERT_EQ(pair.size(), 2u) << seed;
    const nlohmann::json &a = pair[DROVANE_PLUGIN_PATH], &b = pair[FAKE_PLUGIN_PATH];
    const bool sa = a["solved"], sb = b["solved"];
    solved_a += sa, solved_b += sb, only_a += sa && !sb, only_b += sb && !sa;
    if (sa && sb) {
      log_sum += std::log(b["fuel_consumed"].get<double>() / a["fuel_consumed"].get<double>());
      ++both;
    }
  }
  ASSERT_GT(both, 0u);
  ASSERT_GT(only_b, 0u) << "the budget should stop drovane on some runs";
  const auto rows = table_rows(run.out, "comparison");
  ASSERT_EQ(rows.size(), 2u) << run.out;
  const std::map<std::string, std::string> &all = rows[1];
  EXPECT_EQ(all.at("comparison"), "all");
  EXPECT_EQ(all.at("pairs"), "10");
  EXPECT_EQ(all.at("solved A"), std::to_string(solved_a));
  EXPECT_EQ(all.at("solved B"), std::to_string(solved_b));
  EXPECT_EQ(all.at("only A"), std::to_string(only_a));
  EXPECT_EQ(all.at("only B"), std::to_string(only_b));
  EXPECT_EQ(all.at("fuel B/A"), fixed(std::exp(log_sum / both), 4));
  EXPECT_TRUE(contains(run.out, std::string("A = ") + DROVANE_PLUGIN_PATH)) << run.out;
  // The summary has a row per plug-in; --from makes the same comparison from the lines.
  EXPECT_EQ(table_rows(run.out, "track").size(), 2u) << run.out;
  const ProcessResult again = orvel({"bench", "--from", path("r.jsonl")});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(table_rows(again.out, "comparison"), rows);
  // Lines are written as runs end, so B's may come first (in a shard, say); A stays A.
  std::string b_first;
  for (const bool of_b : {true, false})
    for (const nlohmann::json &line : lines)
      if ((line["plugin"] == FAKE_PLUGIN_PATH) == of_b) b_first += line.dump() + "\n";
  write_file(path("b_first.jsonl"), b_first);
  const ProcessResult reordered = orvel({"bench", "--from", path("b_first.jsonl")});
  ASSERT_EQ(reordered.status, 0) << reordered.err;
  // The bootstrap draws pairs by their place, so only the interval may change with the order.
  auto without_interval = [](std::vector<std::map<std::string, std::string>> table) {
    for (auto &cells : table) cells.erase("95% interval");
    return table;
  };
  EXPECT_EQ(without_interval(table_rows(reordered.out, "comparison")), without_interval(rows));
  EXPECT_TRUE(contains(reordered.out, std::string("A = ") + DROVANE_PLUGIN_PATH)) << reordered.out;
  // The same build twice is nothing to compare.
  const ProcessResult same = orvel(
      {"bench", path("a.cnf"), "--plugin", DROVANE_PLUGIN_PATH, "--plugin", DROVANE_PLUGIN_PATH});
  EXPECT_EQ(same.status, 2);
  EXPECT_TRUE(contains(same.err, "are the same build")) << same.err;
}

// The build without metering spends no fuel: its rows say so instead of a fuel median of 0,
// and the comparison says why it has no fuel ratio, while the time is kept.
TEST_F(OrvelBench, AnUnmeteredPlugInIsNamedAndHasNoFuelFigures) {
  const ProcessResult run =
      orvel({"bench", path("a.cnf"), path("b.cnf"), "--seeds", "1..2", "--plugin",
             DROVANE_PLUGIN_PATH, "--plugin", UNMETERED_PLUGIN_PATH});
  ASSERT_EQ(run.status, 0) << run.err;
  const auto rows = table_rows(run.out, "file");
  ASSERT_EQ(rows.size(), 4u) << run.out;
  for (const auto &row : rows) {
    const bool unmetered = row.at("plug-in") == "B";
    EXPECT_EQ(row.at("fuel median") == "unmetered", unmetered) << run.out;
    EXPECT_EQ(row.at("fuel p90") == "unmetered", unmetered) << run.out;
    EXPECT_NE(row.at("fuel median"), "0") << run.out;
    EXPECT_TRUE(contains(row.at("time median"), " ms")) << run.out;
  }
  const auto comparison = table_rows(run.out, "comparison");
  ASSERT_EQ(comparison.size(), 3u) << run.out;
  EXPECT_EQ(comparison.back().at("fuel B/A"), "unmetered") << run.out;
  EXPECT_TRUE(contains(run.out, "unmetered: it reports no fuel)")) << run.out;
}

TEST_F(OrvelBench, FromRefusesMixedSettingsCountsARunOnceAndSkipsACutOffLine) {
  const std::vector<std::string> batch = {"bench", "--track",
                                          "variable_count=20,clause_ratio_permille=2000",
                                          "--plugin", DROVANE_PLUGIN_PATH};
  auto run_into = [&](const std::string &file, const std::string &seeds, const std::string &fuel) {
    std::vector<std::string> arguments = batch;
    arguments.insert(arguments.end(), {"--seeds", seeds, "--fuel", fuel, "--output", path(file)});
    ASSERT_EQ(orvel(arguments).status, 0);
  };
  run_into("a.jsonl", "1..3", "9000000");
  run_into("b.jsonl", "4..5", "8000000");
  const ProcessResult mixed = orvel({"bench", "--from", path("a.jsonl"), path("b.jsonl")});
  EXPECT_EQ(mixed.status, 2);
  for (const std::string &part : std::vector<std::string>{
           path("a.jsonl") + ":1 and ", path("b.jsonl") + ":1", "fuel_budget: 9000000 and 8000000"})
    EXPECT_TRUE(contains(mixed.err, part)) << part << "\n" << mixed.err;
  // The same file twice: every run once.
  const ProcessResult twice = orvel({"bench", "--from", path("a.jsonl"), path("a.jsonl")});
  ASSERT_EQ(twice.status, 0) << twice.err;
  EXPECT_TRUE(contains(twice.err, "with seed 1 is already counted (")) << twice.err;
  EXPECT_EQ(table_rows(twice.out, "track").at(0).at("runs"), "3");
  // An interrupted run's last line, cut off: skipped with a warning.
  const std::string text = read_file(path("a.jsonl"));
  write_file(path("cut.jsonl"), text.substr(0, text.size() - 30));
  // The table is of the two runs kept, and the batch is reported incomplete (its plan, in the
  // first line, names the third run).
  const ProcessResult cut = orvel({"bench", "--from", path("cut.jsonl")});
  EXPECT_EQ(cut.status, 8) << cut.err;
  EXPECT_TRUE(contains(cut.err, path("cut.jsonl") + ":3: the last line is cut off")) << cut.err;
  EXPECT_TRUE(contains(cut.err, "1 of its 3 runs is in none of the lines")) << cut.err;
  EXPECT_EQ(table_rows(cut.out, "track").at(0).at("runs"), "2");
}

TEST_F(OrvelBench, ResumeRunsOnlyWhatTheOutputLacks) {
  const std::vector<std::string> batch = {
      "bench",        "--track",           "variable_count=20,clause_ratio_permille=2000",
      "--plugin",     DROVANE_PLUGIN_PATH, "--output",
      path("r.jsonl")};
  auto with = [&](std::vector<std::string> extra) {
    std::vector<std::string> arguments = batch;
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return orvel(arguments);
  };
  ASSERT_EQ(with({"--seeds", "1..4"}).status, 0);
  // As an interrupted batch leaves it: two whole lines and a cut-off third.
  const std::string text = read_file(path("r.jsonl"));
  std::size_t second = text.find('\n', text.find('\n') + 1);
  write_file(path("r.jsonl"), text.substr(0, second + 1) + text.substr(second + 1, 25));
  const ProcessResult resumed = with({"--seeds", "1..6", "--resume"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_TRUE(contains(resumed.err, "2 runs already in " + path("r.jsonl") + ", 4 to run"))
      << resumed.err;
  const std::vector<nlohmann::json> lines = json_lines(read_file(path("r.jsonl")));
  ASSERT_EQ(lines.size(), 6u);
  std::set<uint64_t> seeds;
  for (const nlohmann::json &line : lines) seeds.insert(line["seed_index"].get<uint64_t>());
  EXPECT_EQ(seeds, (std::set<uint64_t>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(table_rows(resumed.out, "track").at(0).at("runs"), "6") << resumed.out;
  // Other settings cannot complete it.
  const ProcessResult other = with({"--seeds", "1..8", "--resume", "--fuel", "1000"});
  EXPECT_EQ(other.status, 2);
  EXPECT_TRUE(contains(other.err, "fuel_budget")) << other.err;
  EXPECT_EQ(json_lines(read_file(path("r.jsonl"))).size(), 6u);
  // Nor can another range or other instances: their table would hold runs not asked for.
  for (const auto &[extra, setting] : std::vector<std::pair<std::vector<std::string>, std::string>>{
           {{"--seeds", "3..8", "--resume"}, "--seeds: the run is not in --seeds 3..8"},
           {{"--seeds", "1..8", "--resume", "--shard", "2/2"}, "--shard: the run is in another"}}) {
    const ProcessResult narrower = with(extra);
    EXPECT_EQ(narrower.status, 2) << narrower.err;
    EXPECT_TRUE(contains(narrower.err, setting)) << narrower.err;
    EXPECT_TRUE(contains(narrower.err, "--resume: " + path("r.jsonl") + ":")) << narrower.err;
  }
  EXPECT_EQ(json_lines(read_file(path("r.jsonl"))).size(), 6u);
  // A whole last line without its newline (a file edited by hand, say) is a run, and what is
  // appended starts on a line of its own.
  const std::string six = read_file(path("r.jsonl"));
  write_file(path("r.jsonl"), six.substr(0, six.size() - 1));
  const ProcessResult unterminated = with({"--seeds", "1..7", "--resume"});
  ASSERT_EQ(unterminated.status, 0) << unterminated.err;
  EXPECT_TRUE(contains(unterminated.err, "6 runs already in " + path("r.jsonl") + ", 1 to run"))
      << unterminated.err;
  EXPECT_EQ(json_lines(read_file(path("r.jsonl"))).size(), 7u);
  const ProcessResult summary = orvel({"bench", "--from", path("r.jsonl")});
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_EQ(table_rows(summary.out, "track").at(0).at("runs"), "7") << summary.out;
}

// Eight files of one clause each but every fourth of eight: split by size, the two large ones
// go to shards 1 and 2 (dealt out in turn, both would fall into shard 4).
TEST_F(OrvelBench, ShardsSplitBySizeAndAMergeNamesTheRunsAShardLacks) {
  ::mkdir(path("mixed").c_str(), 0755);
  for (int f = 0; f < 8; ++f) {
    const int clauses = f % 4 == 3 ? 8 : 1;
    std::string text = "p cnf 8 " + std::to_string(clauses) + "\n";
    for (int c = 1; c <= clauses; ++c) text += std::to_string(c) + " 0\n";
    write_file(path("mixed/f" + std::to_string(f) + ".cnf"), text);
  }
  auto shard = [&](int k, std::vector<std::string> extra = {}) {
    std::vector<std::string> arguments = {"bench",    path("mixed"),
                                          "--plugin", DROVANE_PLUGIN_PATH,
                                          "--jobs",   "1",
                                          "--shard",  std::to_string(k) + "/4",
                                          "--output", path("s" + std::to_string(k) + ".jsonl")};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return orvel(arguments);
  };
  const std::vector<std::vector<int>> expected = {{3}, {7}, {0, 2, 5}, {1, 4, 6}};
  for (int k = 1; k <= 4; ++k) {
    ASSERT_EQ(shard(k).status, 0);
    std::vector<int> files;
    for (const nlohmann::json &line :
         json_lines(read_file(path("s" + std::to_string(k) + ".jsonl")))) {
      EXPECT_EQ(line["shard"], std::to_string(k) + "/4");
      const std::string file = line["file"];
      files.push_back(file[file.size() - 5] - '0');
    }
    EXPECT_EQ(files, expected[k - 1]) << "shard " << k;
  }
  const std::vector<std::string> all = {"bench",          "--from",         path("s1.jsonl"),
                                        path("s2.jsonl"), path("s3.jsonl"), path("s4.jsonl")};
  ASSERT_EQ(orvel(all).status, 0);

  // Shard 3 not run: its runs are named from the plan the other shards' lines carry.
  const std::string third = read_file(path("s3.jsonl"));
  ::unlink(path("s3.jsonl").c_str());
  const ProcessResult without =
      orvel({"bench", "--from", path("s1.jsonl"), path("s2.jsonl"), path("s4.jsonl")});
  EXPECT_EQ(without.status, 8) << without.err;
  EXPECT_EQ(table_rows(without.out, "directory").at(0).at("runs"), "5") << without.out;
  for (const std::string &part : std::vector<std::string>{
           std::string("3 of its 8 runs are in none of the lines (4 shards)"),
           "shard 3/4: 3 of its 3 runs missing (none of its lines was read): " + path("mixed") +
               "/f0.cnf with its own seed; " + path("mixed") + "/f2.cnf with its own seed; " +
               path("mixed") + "/f5.cnf with its own seed\n",
           "with --resume (the same --shard and --output)"})
    EXPECT_TRUE(contains(without.err, part)) << part << "\n" << without.err;
  // Shard 3 cut off in its last run: that run is named; --resume on the shard completes it.
  write_file(path("s3.jsonl"), third.substr(0, third.size() - 20));
  const ProcessResult cut = orvel(all);
  EXPECT_EQ(cut.status, 8) << cut.err;
  EXPECT_TRUE(contains(cut.err, "shard 3/4: 1 of its 3 runs missing: " + path("mixed") +
                                    "/f5.cnf with its own seed\n"))
      << cut.err;
  ASSERT_EQ(shard(3, {"--resume"}).status, 0);
  const ProcessResult complete = orvel(all);
  EXPECT_EQ(complete.status, 0) << complete.err;
  EXPECT_EQ(table_rows(complete.out, "directory").at(0).at("runs"), "8") << complete.out;

  // A line in another shard than the plan's split gives it, and a plan that is not the one its
  // digest names, are refused.
  std::string moved = read_file(path("s3.jsonl"));
  const std::string third_shard = "\"shard\":\"3/4\"";
  for (std::size_t at; (at = moved.find(third_shard)) != std::string::npos;)
    moved.replace(at, third_shard.size(), "\"shard\":\"4/4\"");
  write_file(path("moved.jsonl"), moved);
  const ProcessResult split = orvel({"bench", "--from", path("s1.jsonl"), path("moved.jsonl")});
  EXPECT_EQ(split.status, 2);
  EXPECT_TRUE(contains(split.err, path("moved.jsonl") + ":1: the run of " + path("mixed") +
                                      "/f0.cnf with its own seed is in shard 4/4, but its "
                                      "batch's plan splits it into shard 3/4"))
      << split.err;
  std::string changed = read_file(path("s1.jsonl"));
  const std::string size = "\"clause_count\":8}";
  changed.replace(changed.find(size), size.size(), "\"clause_count\":9}");
  write_file(path("changed.jsonl"), changed);
  const ProcessResult plan = orvel({"bench", "--from", path("changed.jsonl")});
  EXPECT_EQ(plan.status, 2);
  EXPECT_TRUE(contains(plan.err, path("changed.jsonl") +
                                     ":1: the batch plan it carries is not the plan of its "
                                     "batch_sha256"))
      << plan.err;
}

TEST_F(OrvelBench, CpuLimitEndsASpinningCallAsTimedOut) {
  const ProcessResult run =
      orvel({"bench", path("a.cnf"), "--plugin", FAKE_PLUGIN_PATH, "--hyperparameters",
             "{\"do\": \"spin\"}", "--cpu-limit", "1", "--timeout", "30", "--output", "-"});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<nlohmann::json> lines = json_lines(run.out);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0]["outcome"], "timed_out");
  EXPECT_TRUE(contains(lines[0]["message"], "processor time (--cpu-limit)")) << lines[0];
  EXPECT_LT(lines[0]["wall_seconds"].get<double>(), 20);
}

TEST_F(OrvelBench, PlotPathsAreCheckedFirstAndOneTrackDrawsWithoutWarnings) {
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed";
  const std::vector<std::string> batch = {"bench",
                                          "--track",
                                          "variable_count=20,clause_ratio_permille=2000",
                                          "--seeds",
                                          "1..3",
                                          "--plugin",
                                          DROVANE_PLUGIN_PATH,
                                          "--output",
                                          path("r.jsonl"),
                                          "--plot"};
  auto with_plot = [&](const std::string &plot) {
    std::vector<std::string> arguments = batch;
    arguments.push_back(plot);
    return orvel(arguments);
  };
  for (const std::string &bad : {path("p.pdf"), path("none/p.svg")}) {
    const ProcessResult run = with_plot(bad);
    EXPECT_EQ(run.status, 2) << bad;
    EXPECT_TRUE(contains(run.err, "--plot")) << run.err;
    EXPECT_FALSE(orvel_test::file_exists(path("r.jsonl"))) << "ran before refusing " << bad;
  }
  const ProcessResult run = with_plot(path("p.svg"));
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_FALSE(contains(run.err, "arning")) << run.err;
  for (const char *file : {"p.svg", "p-cactus.svg", "p-rld.svg"})
    EXPECT_TRUE(contains(read_file(path(file)), "<svg")) << file;
  EXPECT_TRUE(contains(run.err, "run-length distribution written to " + path("p-rld.svg")))
      << run.err;
}

}  // namespace
