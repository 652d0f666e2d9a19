// The orvel executable run as a process: solve, verify, bench and help on their main paths
// against the real plug-in, every way a call can end against a stand-in plug-in, and a table of
// bad inputs, each with its message and exit status.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "challenges/satisfiability/solution_text.h"
#include "tests/support/orvel_process.h"

namespace {

namespace sat = orvel_challenges::satisfiability;

using orvel_test::contains;
using orvel_test::ProcessResult;
using orvel_test::read_file;
using orvel_test::squeezed;
using orvel_test::write_file;

// A small satisfiable instance: all-false leaves clause 3 unsatisfied, all-true clause 1.
const std::string kSmall =
    "c seed 0100000000000000000000000000000000000000000000000000000000000000\n"
    "p cnf 3 3\n"
    "-1 -2 0\n"
    "2 3 0\n"
    "1 3 0\n";

class OrvelCommand : public ::testing::Test {
 protected:
  // A failed ASSERT here ends SetUp and makes GoogleTest skip the test body, so no test goes on to
  // run orvel against a directory that was never created.
  void SetUp() override {
    ASSERT_TRUE(scratch_.created());
    write_file(path("small.cnf"), kSmall);
  }

  std::string path(const std::string &name) const { return scratch_.path(name); }

  // Runs orvel with the arguments (each single-quoted; none holds a quote), standard input from
  // `input` when given. In a sanitizer build the child must die of a crash as it would without
  // one, and a refused allocation must come back as null: the options say so (and do nothing in
  // other builds).
  ProcessResult orvel(const std::vector<std::string> &arguments,
                      const std::string &input = "/dev/null") const {
    // The shell expansion keeps options the caller has already set and adds a colon only when
    // there are some; with the variable unset it leaves nothing, not a stray colon. The two
    // settings come last so that they win over earlier values. Without handle_segv=0 a sanitizer
    // build would catch the fault itself, and the case that expects "killed by signal 11" would
    // fail.
    return orvel_test::run_process(
        scratch_, ORVEL_PATH, arguments, input,
        "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}handle_segv=0:allocator_may_return_null=1");
  }

  // orvel solve with the stand-in plug-in doing `behaviour`.
  ProcessResult fake(const std::string &behaviour, std::vector<std::string> extra = {}) const {
    // The behaviour is pasted into a JSON string without escaping, so it must hold no quote or
    // backslash. The instance is always small.cnf, which is why the expected messages elsewhere
    // can speak of clause 1 as (-1 -2 0) and of three entries per report. Extra arguments go after
    // the fixed ones.
    std::vector<std::string> arguments = {
        "solve",          path("small.cnf"),   "--plugin",
        FAKE_PLUGIN_PATH, "--hyperparameters", "{\"do\": \"" + behaviour + "\"}"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return orvel(arguments);
  }

 private:
  orvel_test::ScratchDirectory scratch_{"orvel_command_test"};
};

TEST_F(OrvelCommand, SolveTextReportsTheFigures) {
  const ProcessResult run = orvel({"solve", path("small.cnf"), "--plugin", DROVANE_PLUGIN_PATH});
  ASSERT_EQ(run.status, 0) << run.err;
  // Only fragments are checked, because fuel, memory and times differ between machines and builds.
  // The seed prefix 0100 is the exception: no --seed is passed, so it can only come from the "c
  // seed" comment of small.cnf.
  for (const char *line :
       {"3 variables, 3 clauses, seed 0100", "result      solved: report", "fuel used   ",
        "signature   ", "memory      total ", "time        ", "reports     ", " processor time, ",
        " B peak resident memory (counted by the kernel"})
    EXPECT_TRUE(contains(run.out, line)) << line << "\n" << run.out;
}

TEST_F(OrvelCommand, SolveJsonCarriesTheTextFormsAndVerifies) {
  const ProcessResult run =
      orvel({"solve", path("small.cnf"), "--plugin", DROVANE_PLUGIN_PATH, "--format", "json"});
  // This must be an ASSERT: after a failed run the output need not be JSON, and parse would throw
  // and hide the message in run.err that explains the failure.
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["outcome"], "solved");
  EXPECT_EQ(out["variable_count"], 3);
  EXPECT_GT(out["fuel_consumed"].get<uint64_t>(), 0u);
  // The same figures appear twice in the output, at the top level and inside solution_data. Both
  // copies must agree, since a reader may take either one.
  EXPECT_EQ(out["solution_data"]["solution"], out["solution"]);
  EXPECT_EQ(out["solution_data"]["fuel_consumed"], out["fuel_consumed"]);
  EXPECT_EQ(out["solution_data"]["runtime_signature"], out["runtime_signature"]);
  // The Solution form holds a satisfying assignment: verify accepts it, and the whole output.
  const sat::Solution solution = sat::read_solution_text(out["solution"].get<std::string>());
  // One entry per variable of small.cnf. The length is checked before the round trip through
  // verify, so a wrong size is reported here and not as a refusal by verify.
  ASSERT_EQ(solution.assignment.size(), 3u);
  write_file(path("solution.txt"), out["solution"].get<std::string>());
  EXPECT_EQ(orvel({"verify", path("small.cnf"), path("solution.txt")}).status, 0);
  write_file(path("out.json"), run.out);
  // The "-" makes verify read its solution from standard input, and what it gets is the entire
  // JSON output of solve, not only the solution string. Verify has to find the solution in it by
  // itself.
  EXPECT_EQ(orvel({"verify", path("small.cnf"), "-"}, path("out.json")).status, 0);
}

TEST_F(OrvelCommand, SolveCompetitionAnswerIsVerifiable) {
  const ProcessResult run = orvel(
      {"solve", path("small.cnf"), "--plugin", DROVANE_PLUGIN_PATH, "--format", "competition"});
  // In the competition form a solved instance ends with status 10, the usual code of SAT solvers
  // for satisfiable, where the text and JSON forms end with 0. An undecided call in this form ends
  // with 0, and a fault of the plug-in still with 1.
  ASSERT_EQ(run.status, 10) << run.err;
  // The leading newline requires the status line to start a line of its own with something printed
  // before it. The whole output, those earlier lines included, is then handed to verify, which has
  // to skip them.
  EXPECT_TRUE(contains(run.out, "\ns SATISFIABLE\nv ")) << run.out;
  EXPECT_TRUE(contains(run.out, " 0\n")) << run.out;
  write_file(path("answer.txt"), run.out);
  const ProcessResult verify = orvel({"verify", path("small.cnf"), path("answer.txt")});
  EXPECT_EQ(verify.status, 0) << verify.out << verify.err;
}

TEST_F(OrvelCommand, SolveReadsGeneratedGzipFromStandardInputWithItsSeed) {
  const std::string seed = "0700000000000000000000000000000000000000000000000000000000000000";
  const std::string command = "'" + std::string(ORVEL_PATH) + "' generate --seed " + seed +
                              " --track variable_count=60,clause_ratio_permille=3000 | gzip > '" +
                              path("g.cnf.gz") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  // The instance comes in as gzip through standard input and without --seed, so the seed can reach
  // the solver only through the generated text itself. The second run makes the same instance in
  // memory from seed and track, with no file between.
  const ProcessResult from_file =
      orvel({"solve", "-", "--plugin", DROVANE_PLUGIN_PATH, "--format", "json"}, path("g.cnf.gz"));
  ASSERT_EQ(from_file.status, 0) << from_file.err;
  const ProcessResult generated =
      orvel({"solve", "--seed", seed, "--track", "variable_count=60,clause_ratio_permille=3000",
             "--plugin", DROVANE_PLUGIN_PATH, "--format", "json"});
  ASSERT_EQ(generated.status, 0) << generated.err;
  const nlohmann::json a = nlohmann::json::parse(from_file.out),
                       b = nlohmann::json::parse(generated.out);
  EXPECT_EQ(a["seed"], seed);
  // The same instance and seed: the same search, fuel and signature.
  for (const char *key :
       {"solution", "fuel_consumed", "runtime_signature", "total_memory_usage", "max_memory_usage"})
    EXPECT_EQ(a[key], b[key]) << key;
}

TEST_F(OrvelCommand, SolveReadsEveryCompressionByContentAlike) {
  const std::string data = CNF_DATA_DIR;
  const ProcessResult plain = orvel(
      {"solve", data + "/competition.cnf", "--plugin", DROVANE_PLUGIN_PATH, "--format", "json"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const nlohmann::json expected = nlohmann::json::parse(plain.out);
  // Two digits and 62 zeros make the 64 hexadecimal digits of a seed. No --seed is given, so this
  // is the seed that competition.cnf yields, and each compressed copy must yield it too.
  EXPECT_EQ(expected["seed"], "31" + std::string(62, '0'));
  for (const char *file : {"competition.cnf.xz", "competition.cnf.lzma", "competition.cnf.bz2",
                           "xz-content-under-a-plain-name.cnf"}) {
    // With standard input there is no file name for orvel to look at, so the format has to be
    // recognised from the bytes. The last file tests the same from the other side: its name
    // promises plain CNF while it holds xz data.
    const ProcessResult run = orvel(
        {"solve", "-", "--plugin", DROVANE_PLUGIN_PATH, "--format", "json"}, data + "/" + file);
    ASSERT_EQ(run.status, 0) << file << run.err;
    const nlohmann::json out = nlohmann::json::parse(run.out);
    for (const char *key : {"variable_count", "clause_count", "seed", "solution", "fuel_consumed",
                            "runtime_signature"})
      EXPECT_EQ(out[key], expected[key]) << file << " " << key;
  }
}

TEST_F(OrvelCommand, InputLimitStopsADecompressionBombAndCanBeRaised) {
  const std::string bomb = std::string(CNF_DATA_DIR) + "/bomb-64MiB-of-spaces.cnf.xz";
  for (const char *command : {"solve", "verify"}) {
    std::vector<std::string> arguments = {command, bomb};
    // verify takes two positional arguments, so it needs some solution to get past the command
    // line. Its value does not matter here: the expected error names the challenge file, which is
    // refused first.
    if (std::string(command) == "verify") arguments.push_back("0");
    arguments.insert(arguments.end(), {"--input-limit", "1"});
    const ProcessResult capped = orvel(arguments);
    EXPECT_EQ(capped.status, 2) << command;
    // The message is compared whole, so it also fixes that nothing else is written to standard
    // error, and that the text tells the user which option raises the limit.
    EXPECT_EQ(
        capped.err,
        "orvel: error: " + bomb +
            ": the xz data expands beyond 1 MiB, the limit on decompressed input (raise it with "
            "--input-limit MIB)\n")
        << command;
  }
  // Raised above its 64 MiB, the bomb is read whole, and is then no CNF.
  const ProcessResult raised = orvel({"solve", bomb, "--input-limit", "65"});
  EXPECT_EQ(raised.status, 2);
  EXPECT_TRUE(contains(raised.err, "no 'p cnf VARIABLES CLAUSES' line")) << raised.err;
  // The solution of verify is capped too.
  const ProcessResult solution = orvel({"verify", path("small.cnf"), bomb, "--input-limit", "1"});
  // The challenge is now the tiny small.cnf, which stays below 1 MiB, so the refusal can only come
  // from reading the solution argument.
  EXPECT_EQ(solution.status, 2);
  EXPECT_TRUE(contains(solution.err, bomb + ": the xz data expands beyond 1 MiB")) << solution.err;
}

TEST_F(OrvelCommand, BuiltInFuelRunsOutWithTheSignatureLine) {
  const std::string command =
      "'" + std::string(ORVEL_PATH) + "' generate --seed " + std::string(64, '0') +
      " --track variable_count=200,clause_ratio_permille=4000 > '" + path("g.cnf") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const ProcessResult run = orvel({"solve", path("g.cnf"), "--plugin", DROVANE_PLUGIN_PATH,
                                   "--fuel", "default", "--format", "json"});
  // Running out of fuel has a status of its own, 4, and the JSON is still complete, so a caller
  // can tell a spent budget from a fault without reading any text.
  EXPECT_EQ(run.status, 4) << run.err;
  const nlohmann::json out = nlohmann::json::parse(run.out);
  EXPECT_EQ(out["outcome"], "fuel_exhausted");
  EXPECT_EQ(out["fuel_budget"], 10000);
  // The remainder is reported as it is and not clamped to zero: consumption can pass the budget
  // before the call is stopped. It is read as a signed number for that reason; as an unsigned one
  // a small overrun would look like a huge remainder.
  EXPECT_LT(out["fuel_remaining"].get<int64_t>(), 0);
  EXPECT_EQ(out["solved"], false);
  // An explicit budget of one unit ends the same way; in the competition form it is unknown.
  const ProcessResult competition = orvel({"solve", path("g.cnf"), "--plugin", DROVANE_PLUGIN_PATH,
                                           "--fuel", "1", "--format", "competition"});
  // The same ending that gives status 4 in JSON gives 0 here, since in the competition form "s
  // UNKNOWN" is a regular answer and not an error.
  EXPECT_EQ(competition.status, 0);
  EXPECT_TRUE(contains(competition.out, "s UNKNOWN")) << competition.out;
}

TEST_F(OrvelCommand, EveryWayACallEndsIsReportedAsWhatItIs) {
  // The exit statuses checked in these tests fall into groups: 0 for a call that ended normally,
  // solved or not; 1 for a fault of the plug-in or an unsatisfied answer; 2 for bad input; 3 for a
  // plug-in that cannot be loaded; 4 for fuel; 5 for the timeout; 6 for memory. The competition
  // form deviates for solved and exhausted calls.
  struct Case {
    const char *behaviour;
    int status;
    const char *result;
  };
  // Two cases differ only in the status with which the child process leaves: 87 is taken as fuel
  // exhaustion, while 3 is a fault because the call never returned. "late_error" must give the
  // same result as "error". The two faulty reports cover a wrong length and a clause left false,
  // and the message names that clause with its literals.
  const Case cases[] = {
      {"solve", 0, "solved: report 2 satisfies every clause"},
      {"give_up", 0, "not solved: the plug-in returned without a satisfying report"},
      {"crash", 1, "plug-in crashed: the child process was killed by signal 11"},
      {"exit3", 1, "plug-in fault: the process ended with status 3 before the call returned"},
      {"error", 1, "plug-in error: entry_point returned the error \"the fake plug-in refuses\""},
      {"late_error", 1,
       "plug-in error: entry_point returned the error \"the fake plug-in refuses\""},
      {"bad_report", 1,
       "plug-in fault: report 2 is not a solution: it leaves clause 1 unsatisfied (-1 -2 0)"},
      {"short_report", 1,
       "plug-in fault: report 2 is not a solution: it has 1 entries, not one per variable"},
      {"exhaust", 4, "fuel exhausted: the plug-in ended the process with status 87"},
  };
  for (const Case &c : cases) {
    const ProcessResult run = fake(c.behaviour);
    EXPECT_EQ(run.status, c.status) << c.behaviour << "\n" << run.out << run.err;
    // The padded "result" label is part of the search, so the text has to stand on the result line
    // and not merely somewhere in the output. It is expected on standard output even when the
    // status is not 0.
    EXPECT_TRUE(contains(run.out, std::string("result      ") + c.result)) << c.behaviour << "\n"
                                                                           << run.out;
  }
}

TEST_F(OrvelCommand, ExhaustionShowsThePrintedSignature) {
  const ProcessResult run = fake("exhaust", {"--format", "json"});
  ASSERT_EQ(run.status, 4);
  const nlohmann::json out = nlohmann::json::parse(run.out);
  // The value is 81985529216486895, well above 2^53, so a signature that passed through a double
  // on its way out would lose its last digits and fail here. nlohmann::json reads a plain integer
  // of this size exactly.
  EXPECT_EQ(out["runtime_signature"], 0x0123456789abcdefULL);
  EXPECT_EQ(out["fuel_remaining"], -5);
  // The report made before the process ended is still counted, so the reports reach orvel as they
  // are made and do not depend on the call returning.
  EXPECT_EQ(out["reports"], 1);
}

TEST_F(OrvelCommand, AHangIsKilledAtTheTimeout) {
  const ProcessResult run = fake("hang", {"--timeout", "0.3"});
  EXPECT_EQ(run.status, 5);
  EXPECT_TRUE(contains(run.out, "timed out: the call ran longer than 0.3 s and was killed"))
      << run.out;
  EXPECT_TRUE(contains(run.out, "reports     1")) << run.out;
  // The time in the plug-in was never sent; the fuel it had settled was read before the kill.
  EXPECT_FALSE(contains(run.out, "0.000 ms in the plug-in")) << run.out;
  EXPECT_TRUE(contains(run.out, "time        not known in the plug-in")) << run.out;

  const ProcessResult json =
      fake("hang", {"--timeout", "0.3", "--fuel", "1000", "--format", "json"});
  EXPECT_EQ(json.status, 5);
  const nlohmann::json out = nlohmann::json::parse(json.out);
  EXPECT_EQ(out["outcome"], "timed_out") << out;
  EXPECT_EQ(out["fuel_consumed"], 100) << out;  // the stand-in spends 100 before it hangs
  // An unknown time is left out of the JSON altogether. A zero would read as a measurement, which
  // is the same reason the text form says "not known".
  EXPECT_FALSE(out.contains("plugin_seconds")) << out;
}

TEST_F(OrvelCommand, AHugeInstanceEndsAsOutOfMemoryUnderALimit) {
  // Three billion variables: the plug-in's first allocation is refused under the limit.
  write_file(path("huge.cnf"), "p cnf 3000000000 1\n1 0\n");
  const ProcessResult run =
      orvel({"solve", path("huge.cnf"), "--plugin", DROVANE_PLUGIN_PATH, "--memory-limit", "256"});
  // Status 6 needs the refused request to come back to the plug-in's host as null. In a sanitizer
  // build that depends on allocator_may_return_null=1, which orvel() sets; otherwise the sanitizer
  // would end the process itself.
  EXPECT_EQ(run.status, 6) << run.err;
  EXPECT_TRUE(
      contains(run.out, "result      out of memory: the host heap could not serve a request"))
      << run.out;
  // The total includes the request that was refused: 3000000000 B is one byte for each variable,
  // far more than the limit could have served.
  EXPECT_TRUE(contains(run.out, "memory      total 3000000000 B")) << run.out;
}

TEST_F(OrvelCommand, PlotNeedsGnuplotAndDrawsWithIt) {
  const ProcessResult batch =
      orvel({"bench", "--track", "variable_count=20,clause_ratio_permille=2000", "--seeds", "1..3",
             "--plugin", DROVANE_PLUGIN_PATH, "--output", path("r.jsonl")});
  // These results are the input of both plots below, so nothing after this point makes sense if
  // the batch failed.
  ASSERT_EQ(batch.status, 0) << batch.err;
  // Without gnuplot on PATH the plot is refused before anything runs.
  const std::string command = "PATH=/nonexistent '" + std::string(ORVEL_PATH) + "' bench --from '" +
                              path("r.jsonl") + "' --plot '" + path("p.svg") + "' 2>'" +
                              path("stderr") + "' >/dev/null";
  const int raw = std::system(command.c_str());
  // std::system returns a wait status, not the exit code, so it has to go through WEXITSTATUS
  // before it is compared with 2. Elsewhere a comparison of the raw value with 0 is enough,
  // because 0 means a normal exit with status 0.
  EXPECT_EQ(WEXITSTATUS(raw), 2);
  EXPECT_TRUE(contains(read_file(path("stderr")), "--plot needs gnuplot, which is not installed"));
  // The check comes after the refusal test on purpose: the refusal hides gnuplot by its own PATH
  // and so can be tested on any machine, while the drawing needs the real program.
  if (std::system("command -v gnuplot >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "gnuplot is not installed";
  const ProcessResult plot = orvel({"bench", "--from", path("r.jsonl"), "--plot", path("p.svg")});
  ASSERT_EQ(plot.status, 0) << plot.err;
  const std::string svg = read_file(path("p.svg"));
  EXPECT_TRUE(contains(svg, "<svg")) << svg.substr(0, 200);
  EXPECT_TRUE(contains(svg, "solved, n=20"));
}

TEST_F(OrvelCommand, AFaultyReportOrAFailedCallIsNeverShownAsASolution) {
  for (const char *behaviour : {"bad_report", "late_error"}) {
    const ProcessResult run = fake(behaviour, {"--format", "competition"});
    EXPECT_EQ(run.status, 1) << behaviour;
    EXPECT_TRUE(contains(run.out, "s UNKNOWN")) << behaviour << "\n" << run.out;
    // This search also matches inside "UNSATISFIABLE", so it excludes both definite answers: a
    // fault proves nothing about the instance either way. With "\nv " excluded as well, no
    // literals of the rejected report can be taken for a solution.
    EXPECT_FALSE(contains(run.out, "SATISFIABLE")) << behaviour << "\n" << run.out;
    EXPECT_FALSE(contains(run.out, "\nv ")) << behaviour << "\n" << run.out;
    // The JSON form must leave the solution keys out, not set them to null or to the rejected
    // report, so that a caller testing for the key cannot pick up a wrong assignment.
    const nlohmann::json json = nlohmann::json::parse(fake(behaviour, {"--format", "json"}).out);
    EXPECT_EQ(json["solved"], false) << behaviour;
    EXPECT_FALSE(json.contains("solution")) << behaviour;
    EXPECT_FALSE(json.contains("solution_data")) << behaviour;
  }
}

TEST_F(OrvelCommand, BadInputHasAMessageAndStatus) {
  struct Case {
    const char *what;
    std::vector<std::string> arguments;
    std::string input;  // written to in.cnf when not empty
    int status;
    std::string message;
  };
  const std::string in = path("in.cnf");
  const Case cases[] = {
      {"empty file", {"solve", in}, "\n", 2, in + ":2: no 'p cnf VARIABLES CLAUSES' line"},
      {"missing p line",
       {"solve", in},
       "1 2 0\n",
       2,
       in + ":1: expected the 'p cnf VARIABLES CLAUSES' line"},
      {"clause over the count",
       {"solve", in},
       "p cnf 2 1\n1 0\n2 0\n",
       2,
       in + ":3: more clauses than the 1"},
      {"literal beyond n",
       {"solve", in},
       "p cnf 2 1\n1 3 0\n",
       2,
       in + ":2: literal 3 names a variable beyond"},
      {"non-numeric", {"solve", in}, "p cnf 2 1\n1 two 0\n", 2, in + ":2: 'two' is not a literal"},
      {"truncated",
       {"solve", in},
       "p cnf 2 2\n1 0\n-2",
       2,
       in + ":3: the last clause does not end with 0"},
      {"invalid JSON",
       {"solve", in},
       "{\"seed\": ",
       2,
       in + ": invalid challenge: not JSON: parse error at line 1"},
      {"JSON of the wrong shape",
       {"solve", in},
       "{\"variable_count\": 1}",
       2,
       in + ": invalid challenge"},
      {"no such file",
       {"solve", path("none.cnf")},
       "",
       2,
       path("none.cnf") + ": cannot open: No such file"},
      {"no challenge", {"solve"}, "", 2, "no challenge: give a FILE"},
      {"file and track",
       {"solve", in, "--track", "variable_count=1,clause_ratio_permille=1"},
       "p cnf 1 0\n",
       2,
       "give either FILE (with or without --seed) or --seed and --track"},
      {"file with a bad seed", {"solve", in, "--seed", "12"}, "p cnf 1 0\n", 2, "--seed"},
      {"byte-order mark",
       {"solve", in},
       "\xEF\xBB\xBFp cnf 1 0\n",
       2,
       in + ":1: the input starts with a UTF-8 byte-order mark (bytes EF BB BF)"},
      {"negative timeout",
       {"solve", in, "--timeout", "-1"},
       "p cnf 1 0\n",
       2,
       "--timeout: '-1': expected a number of seconds, 0 or more (0: no limit), such as 30"},
      {"zero memory limit",
       {"solve", in, "--memory-limit", "0"},
       "p cnf 1 0\n",
       2,
       "--memory-limit: '0': expected a whole number from 1 to 1099511627776"},
      {"number beyond a double",
       {"solve", in, "--hyperparameters", "{\"a\":1e999}"},
       "p cnf 1 0\n",
       2,
       "--hyperparameters: a number is beyond the range of a double"},
      {"bad seed",
       {"solve", "--seed", "12", "--track", "variable_count=1,clause_ratio_permille=1"},
       "",
       2,
       "--seed"},
      {"bad track", {"solve", "--seed", std::string(64, '0'), "--track", "n=3"}, "", 2, "--track"},
      {"bad fuel", {"solve", in, "--fuel", "lots"}, "p cnf 1 0\n", 2, "--fuel 'lots'"},
      {"bad hyperparameters",
       {"solve", in, "--hyperparameters", "{\"a\":"},
       "p cnf 1 0\n",
       2,
       "--hyperparameters: not valid JSON: parse error at line 1, column 6"},
      {"not a plug-in",
       {"solve", in, "--plugin", "/etc/hostname"},
       "p cnf 1 0\n",
       3,
       "cannot load plug-in /etc/hostname"},
      {"missing symbols",
       {"solve", in, "--plugin", INCOMPLETE_PLUGIN_PATH},
       "p cnf 1 0\n",
       3,
       "is not a solver plug-in: it does not export 'help'"},
      {"help of a missing plug-in",
       {"help", "--plugin", path("none.so")},
       "",
       3,
       "cannot load plug-in"},
      {"verify: too short",
       {"verify", path("small.cnf"), "01"},
       "",
       2,
       "the assignment has 2 entries but the challenge has 3"},
      {"verify: garbage", {"verify", path("small.cnf"), "zzzz"}, "", 2, "expected base64 encoding"},
      {"verify: literal beyond n",
       {"verify", path("small.cnf"), in},
       "v 1 -4 0\n",
       2,
       "literal -4 names a variable beyond"},
      {"verify: both values",
       {"verify", path("small.cnf"), in},
       "v 1 -1 0\n",
       2,
       "variable 1 is given both values"},
      {"verify: unknown answer",
       {"verify", path("small.cnf"), in},
       "s UNKNOWN\n",
       2,
       "gives no assignment"},
      {"bench: zero jobs",
       {"bench", "--track", "variable_count=5,clause_ratio_permille=1000", "--seeds", "1", "--jobs",
        "0"},
       "",
       2,
       "--jobs: '0': expected a whole number from 1 to 4294967295"},
      {"bench: bad seeds",
       {"bench", "--track", "variable_count=5,clause_ratio_permille=1000", "--seeds", "9..3"},
       "",
       2,
       "the range is empty"},
      {"bench: bad shard",
       {"bench", "--track", "variable_count=5,clause_ratio_permille=1000", "--seeds", "1",
        "--shard", "3/2"},
       "",
       2,
       "expected K/N"},
      {"bench: bad result file",
       {"bench", "--from", in},
       "{\"track\": 1}\n",
       2,
       ":1: not a result line of orvel bench"},
      {"bench: --from writes no lines",
       {"bench", "--from", in, "--output", path("merged.jsonl")},
       "",
       2,
       "--from summarises existing results and writes no result lines"},
  };
  for (const Case &c : cases) {
    // A case with an empty input leaves in.cnf as an earlier case wrote it, so the order matters
    // to a case that names the file without filling it. The last one finds the malformed result
    // line of the case before it, and must be refused for --output all the same.
    if (!c.input.empty()) write_file(in, c.input);
    const ProcessResult run = orvel(c.arguments);
    EXPECT_EQ(run.status, c.status) << c.what << "\n" << run.out << run.err;
    EXPECT_TRUE(contains(run.err, c.message))
        << c.what << "\n  expected: " << c.message << "\n  stderr: " << run.err;
    // A range in words, not CLI11's 310-digit bounds of a double.
    EXPECT_FALSE(contains(run.err, "179769313486231570")) << c.what << "\n" << run.err;
  }
}

TEST_F(OrvelCommand, ASeedCommentThatIsNoSeedIsNotedOnceAndTheCallRuns) {
  write_file(path("fuzzed.cnf"), "c seed 1\nc seed 2\np cnf 3 3\n-1 -2 0\n2 3 0\n1 3 0\n");
  const ProcessResult run =
      orvel({"solve", path("fuzzed.cnf"), "--plugin", DROVANE_PLUGIN_PATH, "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "orvel: note: " + path("fuzzed.cnf") +
                         ":1: the comment 'c seed 1' does not give 64 hexadecimal digits; it is "
                         "read as a comment and "
                         "the file's seed is all zero\n");
  EXPECT_EQ(nlohmann::json::parse(run.out)["seed"], std::string(64, '0'));
}

TEST_F(OrvelCommand, ABatchOverAFileNotesItsSeedCommentOnce) {
  const ProcessResult run =
      orvel({"bench", std::string(CNF_DATA_DIR) + "/fuzzer_seed.cnf", "--seeds", "1..4", "--jobs",
             "2", "--plugin", DROVANE_PLUGIN_PATH});
  ASSERT_EQ(run.status, 0) << run.err;
  std::size_t notes = 0;
  // Each hit is followed by ++at, so the next search starts one character further on and cannot
  // find the same note again. The assignment inside the condition both moves the position and ends
  // the loop at npos.
  for (std::size_t at = 0; (at = run.err.find("orvel: note: ", at)) != std::string::npos; ++at)
    ++notes;
  // Seeds 1 to 4 make four runs over one file on two jobs, so a note given per run or per job
  // would be counted more than once.
  EXPECT_EQ(notes, 1u) << run.err;
  EXPECT_TRUE(contains(
      run.err,
      "fuzzer_seed.cnf:2: the comment 'c seed 1735689' does not give 64 hexadecimal digits"))
      << run.err;
}

TEST_F(OrvelCommand, SolveSeedOverridesTheSeedOfTheFile) {
  const std::string seed = "0900000000000000000000000000000000000000000000000000000000000000";
  // The comment in small.cnf gives a seed starting with 01 and the option one starting with 09, so
  // the two cannot be confused. JSON and text are checked separately, as each prints the seed in
  // its own way.
  const ProcessResult run = orvel({"solve", path("small.cnf"), "--seed", seed, "--plugin",
                                   DROVANE_PLUGIN_PATH, "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["seed"], seed);
  const ProcessResult text =
      orvel({"solve", path("small.cnf"), "--seed", seed, "--plugin", DROVANE_PLUGIN_PATH});
  EXPECT_TRUE(contains(text.out, "3 variables, 3 clauses, seed " + seed)) << text.out;
}

TEST_F(OrvelCommand, CountsOfOneAreSingular) {
  write_file(path("one.cnf"), "p cnf 1 1\n1 0\n");
  // The text around the counts is what catches a wrong plural: the comma after "1 variable" and
  // after "1 clause" here, and the newline after "1 variable" in the message about the wrong
  // length below. Without them "1 variables" would match too.
  const ProcessResult solve = orvel({"solve", path("one.cnf"), "--plugin", DROVANE_PLUGIN_PATH});
  EXPECT_TRUE(contains(solve.out, "            1 variable, 1 clause, seed ")) << solve.out;
  const ProcessResult verify = orvel({"verify", path("one.cnf"), "1"});
  EXPECT_EQ(verify.out, "satisfied: the assignment satisfies all 1 clause\n");
  const ProcessResult wrong_length = orvel({"verify", path("one.cnf"), "10"});
  EXPECT_TRUE(
      contains(wrong_length.err, "the assignment has 2 entries but the challenge has 1 variable\n"))
      << wrong_length.err;
  write_file(path("cut.cnf"), "p cnf 2 1\n");
  EXPECT_TRUE(contains(orvel({"solve", path("cut.cnf")}).err,
                       "the input ends after 0 of the 1 clause of the 'p' line"));
}

TEST_F(OrvelCommand, VersionIsPrinted) {
  const ProcessResult run = orvel({"--version"});
  EXPECT_EQ(run.status, 0);
  // rfind with position 0 can only match at the very start, so this tests that the output begins
  // with "orvel ".
  EXPECT_EQ(run.out.rfind("orvel ", 0), 0u) << run.out;
  // "orvel \n" has 7 characters, so a longer output holds at least one character of a version. The
  // version itself is not fixed here, and a new release does not break the test.
  EXPECT_GT(run.out.size(), std::string("orvel \n").size()) << run.out;
}

TEST_F(OrvelCommand, APlugInNamedByAFileInTheWorkingDirectoryIsThatFile) {
  ASSERT_EQ(
      std::system(
          ("cp '" + std::string(DROVANE_PLUGIN_PATH) + "' '" + path("myplugin.so") + "'").c_str()),
      0);
  // The plug-in is given as a bare name. dlopen looks up a name without a slash on the library
  // search path and not in the working directory, so orvel has to turn it into a path first. The
  // cd happens in the shell that std::system starts and leaves the directory of the test process
  // alone.
  const std::string command = "cd '" + path("") + "' && '" + ORVEL_PATH +
                              "' solve small.cnf --plugin myplugin.so >'" + path("out") + "' 2>&1";
  const int raw = std::system(command.c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 0) << read_file(path("out"));
  EXPECT_TRUE(contains(read_file(path("out")), "result      solved")) << read_file(path("out"));
}

TEST_F(OrvelCommand, VerifyNamesTheFirstUnsatisfiedClause) {
  struct Case {
    std::string solution;
    int status;
    const char *line;
  };
  // An assignment is one digit per variable. 000 fails clauses 2 and 3, and the lower number is
  // the one named. 111 makes both literals of clause 1 false. 101 satisfies clause 1 by -2, clause
  // 2 by 3 and clause 3 by 1. The last two go through write_solution_text, whose form verify must
  // read as well.
  const Case cases[] = {
      {"000", 1, "not satisfied: clause 2 of 3 (2 3 0) has no true literal"},
      {"111", 1, "not satisfied: clause 1 of 3 (-1 -2 0) has no true literal"},
      {"101", 0, "satisfied: the assignment satisfies all 3 clauses"},
      {sat::write_solution_text(sat::Solution{{false, true, true}}), 0, "satisfied"},
      {sat::write_solution_text(sat::Solution{{true, true, false}}), 1, "clause 1 of 3"},
  };
  for (const Case &c : cases) {
    const ProcessResult run = orvel({"verify", path("small.cnf"), c.solution});
    EXPECT_EQ(run.status, c.status) << c.solution << run.err;
    EXPECT_TRUE(contains(run.out, c.line)) << c.solution << "\n" << run.out;
  }
  // The literal forms, over several lines or in MiniSat's result file. A variable they leave out
  // has no value: a clause needs a literal they name.
  const Case answers[] = {
      {"c from a solver\ns SATISFIABLE\nv -1\nv 2 3 0\n", 0,
       "satisfied: the assignment satisfies all 3 clauses"},
      {"v -1 3 0\n", 0, "satisfied: the assignment satisfies all 3 clauses"},
      {"v 1\nv 3 0\n", 1,
       "not satisfied: clause 1 of 3 (-1 -2 0) has no true literal (the answer does not name "
       "variable 2)"},
      {"v 2 0\n", 1,
       "not satisfied: clause 1 of 3 (-1 -2 0) has no true literal (the answer does not name "
       "variable 1)"},
      {"SAT\n-1 2 3 0\n", 0, "satisfied: the assignment satisfies all 3 clauses"},
      {"\nSAT\r\n-1 2\r\n3 0\r\n", 0, "satisfied: the assignment satisfies all 3 clauses"},
      {"SAT\n1 2 3 0\n", 1, "not satisfied: clause 1 of 3 (-1 -2 0) has no true literal\n"},
      {"SAT\n-1 2 0\n", 1,
       "clause 3 of 3 (1 3 0) has no true literal (the answer does not name variable 3)"},
  };
  for (const Case &c : answers) {
    // These answers span several lines, so they go through a file, whereas the digit forms above
    // are passed directly as the argument.
    write_file(path("answer.txt"), c.solution);
    const ProcessResult run = orvel({"verify", path("small.cnf"), path("answer.txt")});
    EXPECT_EQ(run.status, c.status) << c.solution << run.err;
    EXPECT_TRUE(contains(run.out, c.line)) << c.solution << "\n" << run.out;
  }
}

TEST_F(OrvelCommand, VerifyRefusesAnAnswerThatIsCutOffOrContradictory) {
  struct Case {
    const char *answer;
    std::string message;
  };
  const std::string answer = path("answer.txt");
  const Case cases[] = {
      {"s SATISFIABLE\nv -1 2 3\n",
       answer + ":2: the literals do not end with 0 (a truncated answer?)"},
      {"v -1\nv 2 3\nc end\n", answer + ":2: the literals do not end with 0 (a truncated answer?)"},
      {"SAT\n-1 2 3\n", answer + ":2: the literals do not end with 0 (a truncated answer?)"},
      {"s SATISFIABLE\n", answer + ": the 'v' lines give no literal"},
      {"SAT\n", answer + ": no literals after SAT"},
      {"UNSAT\n", answer + ":1: the answer is 'UNSAT': it gives no assignment to check"},
      {"INDET\n", answer + ":1: the answer is 'INDET': it gives no assignment to check"},
      {"SAT\n1 -2 -1 0\n", answer + ":2: variable 1 is given both values"},
      {"v 1 2 0\nv 3 0\n", answer + ":2: a literal after the closing 0"},
      {"SAT\n1 4 0\n", answer + ":2: literal 4 names a variable beyond the 3 of the challenge"},
      {"\xEF\xBB\xBFv 1 0\n", answer + ":1: the input starts with a UTF-8 byte-order mark"},
  };
  for (const Case &c : cases) {
    write_file(answer, c.answer);
    const ProcessResult run = orvel({"verify", path("small.cnf"), answer});
    // Status 2 says that the answer could not be checked, as opposed to 1, which says it was
    // checked and leaves a clause false. A cut-off answer must not count as a partial one,
    // although an answer that ends with 0 may leave variables out.
    EXPECT_EQ(run.status, 2) << c.answer << run.out;
    EXPECT_TRUE(contains(run.err, c.message))
        << c.answer << "\n  expected: " << c.message << "\n  stderr: " << run.err;
  }
}

TEST_F(OrvelCommand, JsonOfAnUnsolvedCallHasNoSolutionButItsLastReport) {
  const ProcessResult run = fake("give_up", {"--format", "json"});
  // Giving up is a regular end of the call, hence status 0; only the JSON tells that nothing was
  // solved.
  ASSERT_EQ(run.status, 0) << run.err;
  const nlohmann::json out = nlohmann::json::parse(run.out);
  EXPECT_FALSE(out.contains("solution")) << out;
  EXPECT_FALSE(out.contains("solution_data")) << out;
  // The rejected assignment is kept under last_report with its number and a flag, apart from the
  // solution keys. It is whole, with three entries, so it can still be examined although it
  // satisfies too little.
  EXPECT_EQ(out["last_report"]["report"], 1);
  EXPECT_EQ(out["last_report"]["satisfies_every_clause"], false);
  EXPECT_EQ(sat::read_solution_text(out["last_report"]["assignment"].get<std::string>())
                .assignment.size(),
            3u);
  write_file(path("out.json"), run.out);
  const ProcessResult verify = orvel({"verify", path("small.cnf"), path("out.json")});
  EXPECT_EQ(verify.status, 2);
  // Verify does not fall back on the assignment in last_report. It reads the outcome and refuses
  // with it, so an unsolved call is not confused with a malformed file.
  EXPECT_TRUE(contains(
      verify.err, "the output of orvel solve holds no solution: the call's outcome is 'unsolved'"))
      << verify.err;
  // Solved, the last report is the solution.
  const nlohmann::json solved = nlohmann::json::parse(fake("solve", {"--format", "json"}).out);
  EXPECT_EQ(solved["last_report"]["assignment"], solved["solution"]);
  EXPECT_EQ(solved["last_report"]["satisfies_every_clause"], true);
}

TEST_F(OrvelCommand, BenchWritesOneLinePerInstanceAndShardsPartitionTheBatch) {
  // Two tracks times the five seeds 5 to 9, both ends included, make ten instances. The vector is
  // kept without --output and --shard, and the whole run and each shard add their own to a copy,
  // so all of them run the same batch.
  const std::vector<std::string> batch = {"bench",
                                          "--track",
                                          "variable_count=30,clause_ratio_permille=3000",
                                          "--track",
                                          "variable_count=40,clause_ratio_permille=3000",
                                          "--seeds",
                                          "5..9",
                                          "--jobs",
                                          "3",
                                          "--plugin",
                                          DROVANE_PLUGIN_PATH};
  std::vector<std::string> whole = batch;
  whole.insert(whole.end(), {"--output", path("all.jsonl")});
  const ProcessResult run = orvel(whole);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      contains(squeezed(run.out), "variable_count=30,clause_ratio_permille=3000 5 5 100.0%"))
      << run.out;
  std::vector<nlohmann::json> lines;
  std::istringstream all(read_file(path("all.jsonl")));
  for (std::string line; std::getline(all, line);) lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 10u);
  // Each line is written as its run ends; track and seed place it in the batch. Seed k is
  // bytes 0 to 7 little-endian.
  std::sort(lines.begin(), lines.end(), [](const nlohmann::json &a, const nlohmann::json &b) {
    // Pairs compare the track as text first and the seed as a number second. The text order works
    // because 30 and 40 have the same number of digits. Seed 5 of the first track thus lands at
    // index 0, and the second track fills the last five places, up to index 9.
    return std::make_pair(a["track"].get<std::string>(), a["seed_index"].get<uint64_t>()) <
           std::make_pair(b["track"].get<std::string>(), b["seed_index"].get<uint64_t>());
  });
  EXPECT_EQ(lines[0]["seed_index"], 5);
  EXPECT_EQ(lines[0]["seed"], "0500000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(lines[9]["track"], "variable_count=40,clause_ratio_permille=3000");
  for (const nlohmann::json &line : lines) {
    EXPECT_EQ(line["outcome"], "solved") << line;
    EXPECT_GT(line["fuel_consumed"].get<uint64_t>(), 0u);
  }
  // Three shards together hold exactly the same results.
  std::multiset<std::string> from_shards;
  for (int k = 1; k <= 3; ++k) {
    std::vector<std::string> shard = batch;
    const std::string file = path("shard" + std::to_string(k) + ".jsonl");
    shard.insert(shard.end(), {"--shard", std::to_string(k) + "/3", "--output", file});
    ASSERT_EQ(orvel(shard).status, 0);
    std::istringstream text(read_file(file));
    for (std::string line; std::getline(text, line);) {
      nlohmann::json parsed = nlohmann::json::parse(line);
      // Each line names its shard, and the first a process writes carries the batch's plan.
      EXPECT_EQ(parsed["shard"], std::to_string(k) + "/3");
      // The first four keys are measurements that change from run to run, and the last two depend
      // on how the batch was split. What remains, fuel and signature included, must be equal.
      // nlohmann::json keeps object keys sorted, so equal objects dump to equal text.
      for (const char *key : {"plugin_seconds", "wall_seconds", "cpu_seconds", "peak_rss_bytes",
                              "shard", "batch_plan"})
        parsed.erase(key);
      from_shards.insert(parsed.dump());
    }
  }
  std::multiset<std::string> expected;
  // The loop takes each line by value, so erasing keys here leaves the entries of `lines` as they
  // were read.
  for (nlohmann::json line : lines) {
    // An unsharded run still carries the key, with null as its value, while the sharded runs above
    // give "1/3" to "3/3".
    EXPECT_TRUE(line["shard"].is_null());
    for (const char *key :
         {"plugin_seconds", "wall_seconds", "cpu_seconds", "peak_rss_bytes", "shard", "batch_plan"})
      line.erase(key);
    expected.insert(line.dump());
  }
  EXPECT_EQ(from_shards, expected);
  // The summary of the shards' files is the summary of the whole batch, up to the times.
  const ProcessResult summary =
      orvel({"bench", "--from", path("shard1.jsonl"), path("shard2.jsonl"), path("shard3.jsonl")});
  ASSERT_EQ(summary.status, 0) << summary.err;
  EXPECT_TRUE(
      contains(squeezed(summary.out), "variable_count=40,clause_ratio_permille=3000 5 5 100.0%"))
      << summary.out;
}

TEST_F(OrvelCommand, ProgressBarOnlyOnATerminal) {
  const std::string batch = "'" + std::string(ORVEL_PATH) +
                            "' bench --track variable_count=20,clause_ratio_permille=2000 "
                            "--seeds 1..5 --output /dev/null --plugin '" +
                            DROVANE_PLUGIN_PATH + "'";
  const ProcessResult piped =
      orvel({"bench", "--track", "variable_count=20,clause_ratio_permille=2000", "--seeds", "1..5",
             "--output", "/dev/null", "--plugin", DROVANE_PLUGIN_PATH});
  ASSERT_EQ(piped.status, 0);
  // orvel() does not give the child a terminal, so standard error has to stay entirely empty: a
  // bar or its control characters would end up in logs.
  EXPECT_EQ(piped.err, "");
  if (std::system("command -v script >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "script(1) is not installed";
  // script(1) gives the batch a terminal; the bar is painted and cleared on it.
  const std::string command = "script -qec \"" + batch + "\" /dev/null >'" + path("tty") + "'";
  ASSERT_EQ(std::system(command.c_str()), 0);
  const std::string tty = read_file(path("tty"));
  EXPECT_TRUE(contains(tty, "\r[")) << tty;
  EXPECT_TRUE(contains(tty, "/5 done, ")) << tty;
  EXPECT_TRUE(contains(tty, " elapsed, ")) << tty;
  // A carriage return followed by the terminal sequence that erases to the end of the line: the
  // bar is removed and does not stay in front of later output.
  EXPECT_TRUE(contains(tty, "\r\x1b[K")) << tty;
}

TEST_F(OrvelCommand, BenchCountsFaultsAndStillFinishes) {
  const ProcessResult run = orvel(
      {"bench", "--track", "variable_count=5,clause_ratio_permille=2000", "--seeds", "0..3",
       "--plugin", FAKE_PLUGIN_PATH, "--hyperparameters", "{\"do\": \"crash\"}", "--output", "-"});
  EXPECT_EQ(run.status, 1);
  std::istringstream text(run.out);
  int crashed = 0;
  // With --output - the result lines take standard output, and the summary moves to standard
  // error, where "faults" is looked for. Each line here must therefore parse as JSON; a line of
  // summary text among them would make parse throw.
  for (std::string line; std::getline(text, line);)
    crashed += nlohmann::json::parse(line)["outcome"] == "crashed" ? 1 : 0;
  // Seeds 0 to 3 are four runs and all four are recorded, so a crash costs only its own run. The
  // batch as a whole still ends with status 1.
  EXPECT_EQ(crashed, 4);
  EXPECT_TRUE(contains(run.err, "faults")) << run.err;
}

TEST_F(OrvelCommand, AFaultyReportIsAFaultWhateverEndsTheCallAfterIt) {
  // solve and bench agree: the run is a fault of the plug-in, not a run out of fuel.
  const ProcessResult solve = fake("faulty_then_out_of_fuel", {"--format", "json"});
  EXPECT_EQ(solve.status, 1) << solve.out;
  const nlohmann::json out = nlohmann::json::parse(solve.out);
  // The faulty report outranks the later end of the call: exhaustion alone would give status 4.
  // The description keeps both facts, the clause that was left false and how the call then ended.
  EXPECT_EQ(out["outcome"], "faulty_report");
  EXPECT_TRUE(contains(out["description"].get<std::string>(),
                       "is not a solution: it leaves clause 1 unsatisfied (-1 -2 0); then the "
                       "call ended: fuel_exhausted"))
      << out["description"];
  const ProcessResult bench =
      orvel({"bench", path("small.cnf"), "--plugin", FAKE_PLUGIN_PATH, "--hyperparameters",
             "{\"do\": \"faulty_then_out_of_fuel\"}", "--output", "-"});
  EXPECT_EQ(bench.status, 1) << bench.err;
  // A file without --seeds is a single run. Its output is parsed as one document, which would
  // throw if there were a second line.
  EXPECT_EQ(nlohmann::json::parse(bench.out)["outcome"], "faulty_report") << bench.out;
}

TEST_F(OrvelCommand, HelpCallsThePlugInsHelp) {
  const ProcessResult real = orvel({"help", "--plugin", DROVANE_PLUGIN_PATH});
  EXPECT_EQ(real.status, 0);
  // The comparison is exact, so orvel must pass the plug-in's text through with nothing added
  // before or after it.
  EXPECT_EQ(real.out, "No help information available.\n");
  const ProcessResult stand_in = orvel({"help", "--plugin", FAKE_PLUGIN_PATH});
  EXPECT_TRUE(contains(stand_in.out, "fake plug-in: behaviours")) << stand_in.out;
}

TEST_F(OrvelCommand, EverySubcommandExplainsEveryOptionWithAnExample) {
  // The list has to be kept in step with the command line by hand: an option missing here goes
  // unchecked, and one removed from orvel fails the test.
  const std::vector<std::pair<std::string, std::vector<std::string>>> commands = {
      {"solve",
       {"FILE", "--seed", "--track", "--plugin", "--fuel", "--hyperparameters", "--format",
        "--timeout", "--memory-limit", "--input-limit", "--cpu-limit"}},
      {"verify", {"CHALLENGE", "SOLUTION", "--input-limit"}},
      {"bench",
       {"FILE", "--files", "--track", "--seeds", "--jobs", "--output", "--resume", "--plot",
        "--shard", "--from", "--plugin", "--fuel", "--cpu-limit", "--input-limit",
        "--hyperparameters", "--timeout", "--memory-limit"}},
      {"help", {"--plugin"}},
      {"generate", {"--seed", "--track", "--format", "--output"}},
  };
  for (const auto &[command, options] : commands) {
    const ProcessResult run = orvel({command, "--help"});
    EXPECT_EQ(run.status, 0) << command;
    for (const std::string &option : options)
      EXPECT_TRUE(contains(run.out, option)) << command << " " << option;
    // One "Example" per option at least, and the command's own examples.
    std::size_t examples = 0;
    for (std::size_t at = 0; (at = run.out.find("Example", at)) != std::string::npos; ++at)
      ++examples;
    // FILE, CHALLENGE and SOLUTION count as options too. For verify that makes 3 entries and so at
    // least 4 examples, and for solve 11 entries and at least 12. The count is a lower bound over
    // the whole text and does not show which option an example belongs to.
    EXPECT_GE(examples, options.size() + 1) << command << "\n" << run.out;
  }
  const ProcessResult top = orvel({"--help"});
  EXPECT_EQ(top.status, 0);
  for (const char *command : {"generate", "solve", "verify", "bench", "help"})
    EXPECT_TRUE(contains(top.out, command));
}

}  // namespace
