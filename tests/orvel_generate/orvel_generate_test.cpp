// orvel generate run as a process: exact outputs, agreement with generate_instance, and the
// exit status and message of every kind of bad argument.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/challenge_json.h"
#include "challenges/satisfiability/seed_text.h"
#include "tests/support/orvel_process.h"

namespace {

namespace sat = orvel_challenges::satisfiability;

// Runs the orvel executable as a child process and judges it by exit status, standard output and
// standard error. The fixture gives a test its own scratch directory and passes argument lists to
// the process helper, so the cases differ mainly in their arguments. Exact texts are pinned for
// one tiny instance, a larger one is compared with the generator called in this process, and
// tables of bad arguments are checked for status 2 and a message. The last tests follow the output
// file through refusals and a failed write.
const std::string kZeroSeed(64, '0');
// The bytes 0x00 to 0x1f in order, so a swapped or dropped byte changes the instance. The letters
// are lower case because the header of the output shows them that way and is compared as text.
const std::string kCountingSeed =
    "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f";

using RunResult = orvel_test::ProcessResult;
using orvel_test::file_exists;
using orvel_test::read_file;

class OrvelGenerate : public ::testing::Test {
 protected:
  // A fatal failure here keeps the test body from running, so no test works with paths in a
  // directory that was not made.
  void SetUp() override { ASSERT_TRUE(scratch_.created()); }

  // Runs orvel with the arguments (each single-quoted; none of ours holds a quote).
  RunResult orvel(const std::vector<std::string> &arguments) const {
    return orvel_test::run_process(scratch_, ORVEL_PATH, arguments);
  }

  std::string path(const std::string &name) const { return scratch_.path(name); }

 private:
  // GoogleTest builds a new fixture object for each test, so files such as instance.cnf are not
  // shared between tests.
  orvel_test::ScratchDirectory scratch_{"orvel_generate_test"};
};

TEST_F(OrvelGenerate, DimacsTextExactly) {
  const RunResult run = orvel(
      {"generate", "--seed", kZeroSeed, "--track", "variable_count=5,clause_ratio_permille=1000"});
  EXPECT_EQ(run.status, 0) << run.err;
  // Five variables at 1000 per mille give 5 * 1000 / 1000 = 5 clauses. The second clause holds -5
  // together with 5 twice: the generator's literals are printed as drawn, without removing repeats
  // or clauses that are true under any assignment.
  EXPECT_EQ(run.out, "c seed " + kZeroSeed +
                         "\n"
                         "p cnf 5 5\n"
                         "-1 -4 -5 0\n"
                         "-5 5 5 0\n"
                         "-2 -5 1 0\n"
                         "4 5 -2 0\n"
                         "4 -1 5 0\n");
  EXPECT_EQ(run.err, "");
}

TEST_F(OrvelGenerate, JsonTextExactly) {
  // The track keys stand in the opposite order to the DIMACS test, yet the same clauses are
  // expected, so the order of the keys must not affect the instance.
  const RunResult run = orvel({"generate", "--seed", kZeroSeed, "--track",
                               "clause_ratio_permille=1000,variable_count=5", "--format", "json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "{\"seed\": \"" + kZeroSeed +
                "\", \"variable_count\": 5, \"clauses\": [[-1, -4, -5], [-5, 5, 5], [-2, -5, 1], "
                "[4, 5, -2], [4, -1, 5]]}\n");
}

TEST_F(OrvelGenerate, NoClausesAndUppercaseSeedDigits) {
  // Sixty-four digits with upper-case letters: accepted on input, but expected in lower case in
  // both output forms.
  const std::string upper = "ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789";
  const RunResult run =
      orvel({"generate", "--seed", upper, "--track", "variable_count=100,clause_ratio_permille=0"});
  EXPECT_EQ(run.status, 0) << run.err;
  // With a ratio of 0 the header is still written and keeps the variable count, although no clause
  // line follows it.
  EXPECT_EQ(
      run.out,
      "c seed abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\np cnf 100 0\n");
  const RunResult json = orvel({"generate", "--seed", upper, "--track",
                                "variable_count=100,clause_ratio_permille=0", "--format", "json"});
  EXPECT_EQ(json.out,
            "{\"seed\": \"abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789\", "
            "\"variable_count\": 100, \"clauses\": []}\n");
}

// Both forms of a mid-size instance hold exactly the generator's literals, in its order; the
// output file receives what standard output would.
TEST_F(OrvelGenerate, BothFormsCarryTheGeneratedInstance) {
  // The generator is called directly, without the command line, as the independent side of the
  // comparison. The seed constant is valid, so the parsed result is dereferenced at once. 1000
  // variables at 4267 per mille give 4267 clauses.
  const sat::Challenge expected =
      sat::Challenge::generate_instance(*sat::seed_from_hex(kCountingSeed), sat::Track{1000, 4267});
  const std::vector<std::string> arguments = {"generate", "--seed", kCountingSeed, "--track",
                                              "variable_count=1000,clause_ratio_permille=4267"};

  // Works on a copy, so the base arguments can be run again below without --output.
  std::vector<std::string> to_file = arguments;
  to_file.insert(to_file.end(), {"--output", path("instance.cnf")});
  const RunResult written = orvel(to_file);
  ASSERT_EQ(written.status, 0) << written.err;
  EXPECT_EQ(written.out, "");
  const std::string dimacs = read_file(path("instance.cnf"));
  // A second process with the same seed and track writes to standard output; equality shows both
  // that the two destinations agree and that the result is repeatable.
  EXPECT_EQ(dimacs, orvel(arguments).out);

  std::istringstream lines(dimacs);
  std::string comment, p, cnf;
  std::string seed_hex;
  uint64_t n = 0, m = 0;
  // The variable p takes the word "seed" here and the letter "p" of the problem line in the next
  // read; only the joined text is checked.
  lines >> comment >> p >> seed_hex;
  EXPECT_EQ(comment + " " + p + " " + seed_hex, "c seed " + kCountingSeed);
  lines >> p >> cnf >> n >> m;
  EXPECT_EQ(p + " " + cnf, "p cnf");
  EXPECT_EQ(n, 1000u);
  // Fatal, because comparing literals means little once the clause count is wrong.
  ASSERT_EQ(m, 4267u);
  std::vector<int32_t> literals;
  // Reads until the text ends. A 0 closes a clause in DIMACS and is no literal, so it is dropped
  // and the literals form one flat sequence like the one the generator holds.
  for (int64_t value; lines >> value;)
    if (value != 0) literals.push_back(static_cast<int32_t>(value));
  // Compares length as well as order, so a missing or surplus literal at the end is noticed too.
  EXPECT_TRUE(std::ranges::equal(literals, expected.clauses.literals()));

  std::vector<std::string> as_json = arguments;
  as_json.insert(as_json.end(), {"--format", "json"});
  const RunResult json = orvel(as_json);
  ASSERT_EQ(json.status, 0) << json.err;
  // Parses the JSON back and compares whole challenges, which does not depend on spacing in the
  // text.
  EXPECT_EQ(sat::read_challenge_json(json.out), expected);
}

TEST_F(OrvelGenerate, BadArgumentsExitTwoNamingTheProblem) {
  struct Case {
    std::vector<std::string> arguments;
    // A part of the expected standard error text, not the whole of it, so the wording around it
    // may change.
    std::string message;
  };
  // A valid track, so that the rows with a bad seed can fail for the seed alone.
  const std::string track = "variable_count=5,clause_ratio_permille=1000";
  // Rows sit at the edges of the rules. The "0x" and "g" seeds are exactly 64 characters long, so
  // a length check alone would accept them. 4294967296 is 2^32, one more than 32 bits hold, and
  // 18446744073709551616 is 2^64, one more than 64 bits hold. A trailing comma leaves an empty
  // last pair, which is refused like a missing "=".
  const Case cases[] = {
      {{"generate", "--seed", std::string(63, '0'), "--track", track}, "64 hexadecimal digits"},
      {{"generate", "--seed", std::string(65, '0'), "--track", track}, "64 hexadecimal digits"},
      {{"generate", "--seed", std::string(63, '0') + "g", "--track", track},
       "64 hexadecimal digits"},
      {{"generate", "--seed", "0x" + std::string(62, '0'), "--track", track},
       "64 hexadecimal digits"},
      {{"generate", "--seed", "", "--track", track}, "64 hexadecimal digits"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=5,clause_ratio=1000"},
       "unknown key 'clause_ratio'"},
      {{"generate", "--seed", kZeroSeed, "--track",
        "variable_count=5,variable_count=6,clause_ratio_permille=1"},
       "variable_count is given twice"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=5"},
       "clause_ratio_permille is missing"},
      {{"generate", "--seed", kZeroSeed, "--track", "clause_ratio_permille=5"},
       "variable_count is missing"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=five,clause_ratio_permille=1"},
       "'five' of variable_count"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count=-5,clause_ratio_permille=1"},
       "'-5' of variable_count"},
      {{"generate", "--seed", kZeroSeed, "--track",
        "variable_count=5,clause_ratio_permille=4294967296"},
       "'4294967296' of clause_ratio_permille"},
      {{"generate", "--seed", kZeroSeed, "--track",
        "variable_count=18446744073709551616,clause_ratio_permille=1"},
       "of variable_count"},
      {{"generate", "--seed", kZeroSeed, "--track", "variable_count:5,clause_ratio_permille=1"},
       "key=value,key=value"},
      {{"generate", "--seed", kZeroSeed, "--track", ""}, "key=value,key=value"},
      {{"generate", "--seed", kZeroSeed, "--track", track + ","}, "key=value,key=value"},
      {{"generate", "--track", track}, "--seed is required"},
      {{"generate", "--seed", kZeroSeed}, "--track is required"},
      {{"generate", "--seed", kZeroSeed, "--track", track, "--format", "xml"}, "xml"},
      {{"generate", "--seed", kZeroSeed, "--track", track, "--colour"}, "--colour"},
      {{}, "no subcommand given"},
      {{"frobnicate"}, "frobnicate"},
  };
  for (const Case &c : cases) {
    std::string shown;
    // The rows share the same check lines, so the joined arguments are what identifies the failing
    // row.
    for (const std::string &a : c.arguments) shown += " " + a;
    const RunResult run = orvel(c.arguments);
    // Not fatal, so one bad row does not hide the results of the rows after it.
    EXPECT_EQ(run.status, 2) << shown << "\n" << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << shown << "\n" << run.err;
    EXPECT_EQ(run.out, "") << shown;
  }
}

// solve reads --seed and --track with the same parser as generate: the same status and message
// for every bad pair, an ungeneratable track included.
TEST_F(OrvelGenerate, SolveRefusesABadSeedOrTrackExactlyAsGenerateDoes) {
  const std::string track = "variable_count=5,clause_ratio_permille=1000";
  const std::pair<std::string, std::string> cases[] = {
      {std::string(63, '0'), track},
      {"0x" + std::string(62, '0'), track},
      {kZeroSeed, "variable_count=5"},
      {kZeroSeed, "variable_count=five,clause_ratio_permille=1"},
      {kZeroSeed, ""},
      {kZeroSeed, "variable_count=0,clause_ratio_permille=4267"},
  };
  for (const auto &[seed, bad_track] : cases) {
    const RunResult generated = orvel({"generate", "--seed", seed, "--track", bad_track});
    const RunResult solved = orvel({"solve", "--seed", seed, "--track", bad_track});
    // Pinning generate to 2 first matters: the comparison below would also hold if both commands
    // wrongly succeeded.
    EXPECT_EQ(generated.status, 2) << seed << " " << bad_track;
    EXPECT_EQ(solved.status, generated.status) << seed << " " << bad_track;
    // Compared byte for byte, so the message cannot mention which subcommand was run.
    EXPECT_EQ(solved.err, generated.err) << seed << " " << bad_track;
    EXPECT_EQ(solved.out, "") << seed << " " << bad_track;
  }
}

// A track the generator cannot use is bad input, status 2 with its message, and no output file is
// made or changed.
TEST_F(OrvelGenerate, UngeneratableTracksExitTwoAndLeaveTheOutputAlone) {
  // No variables but a non-zero ratio: there is nothing to draw a variable from. The missing file
  // afterwards shows that the refusal leaves no empty output behind.
  const RunResult fresh =
      orvel({"generate", "--seed", kZeroSeed, "--track",
             "variable_count=0,clause_ratio_permille=4267", "--output", path("none.cnf")});
  EXPECT_EQ(fresh.status, 2);
  EXPECT_NE(fresh.err.find("empty range"), std::string::npos) << fresh.err;
  EXPECT_FALSE(file_exists(path("none.cnf")));

  { std::ofstream(path("kept.cnf")) << "old contents\n"; }
  // The temporary stream above is destroyed at the end of its statement, so the old contents are
  // on disk before orvel starts. 2147483647 is the largest int32_t value, and it is refused with
  // the same message as 0.
  const RunResult kept =
      orvel({"generate", "--seed", kZeroSeed, "--track",
             "variable_count=2147483647,clause_ratio_permille=1", "--output", path("kept.cnf")});
  EXPECT_EQ(kept.status, 2);
  EXPECT_NE(kept.err.find("empty range"), std::string::npos) << kept.err;
  // Opening the file for writing before the track is refused would have emptied it.
  EXPECT_EQ(read_file(path("kept.cnf")), "old contents\n");

  // Both numbers still parse: 2^63 + 5 is below 2^64, and 2^32 - 1 is the largest ratio accepted.
  // Their product is near 2^95, far beyond 64 bits, and the refusal carries a message of its own.
  const RunResult shape =
      orvel({"generate", "--seed", kZeroSeed, "--track",
             "variable_count=9223372036854775813,clause_ratio_permille=4294967295"});
  EXPECT_EQ(shape.status, 2);
  EXPECT_NE(shape.err.find("shape overflow"), std::string::npos) << shape.err;
  EXPECT_EQ(shape.out, "");
}

// An output path that cannot be created is a bad argument (2); a write that fails is a failure
// of the output (7), and orvel removes nothing that existed before it opened it.
TEST_F(OrvelGenerate, UncreatableOutputExitsTwoAndAFailedWriteSeven) {
  const RunResult run = orvel({"generate", "--seed", kZeroSeed, "--track",
                               "variable_count=5,clause_ratio_permille=1000", "--output",
                               path("missing-directory/instance.cnf")});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--output: cannot open"), std::string::npos) << run.err;
  // A full device fails on writing, not on opening: the message names the file and the
  // system's reason, and the device node stays. The node is made in the scratch directory (as
  // /dev/full is: character device 1,7), which needs root; elsewhere the check is skipped.
  const std::string full_device = path("full");
  // The shell needs the quotes if the scratch path holds a space. The skip leaves the test at this
  // point, after the checks on the missing directory have run.
  if (std::system(("mknod '" + full_device + "' c 1 7 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "mknod needs root";
  // The instance is only 130 bytes of text, so a buffering writer may meet the error only when it
  // flushes or closes; that late error must still lead to status 7.
  const RunResult full =
      orvel({"generate", "--seed", kZeroSeed, "--track",
             "variable_count=5,clause_ratio_permille=1000", "--output", full_device});
  EXPECT_EQ(full.status, 7);
  EXPECT_NE(full.err.find("cannot write " + full_device + ": No space left on device"),
            std::string::npos)
      << full.err;
  EXPECT_TRUE(file_exists(full_device));
}

}  // namespace
