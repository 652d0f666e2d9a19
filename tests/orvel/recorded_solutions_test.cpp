// The result lines of orvel bench read back (--from, --resume) claim a solved run only with the
// assignment recorded in the line, checked again against the instance: a line edited to say
// "solved" is refused, naming the file and the line.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "challenges/satisfiability/solution_text.h"
#include "tests/support/orvel_process.h"

namespace {

namespace sat = orvel_challenges::satisfiability;

using orvel_test::contains;
using orvel_test::ProcessResult;
using orvel_test::read_file;
using orvel_test::squeezed;
using orvel_test::write_file;

// Runs orvel as a process to write small batches of result lines, alters them as plain text and
// feeds them back through --from and --resume. One batch is solved and must read back cleanly; the
// other runs out of fuel and supplies the lines that are edited into false claims. Each edited
// file must end both commands with exit status 2 and a message naming the file and its first line.
const std::string kTrack = "variable_count=20,clause_ratio_permille=4000";

class RecordedSolutions : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(scratch_.created()); }

  std::string path(const std::string &name) const { return scratch_.path(name); }

  ProcessResult orvel(const std::vector<std::string> &arguments) const {
    return orvel_test::run_process(scratch_, ORVEL_PATH, arguments);
  }

  // The lines of a batch of two seeds, with `extra` arguments.
  std::string batch(const std::string &name, std::vector<std::string> extra) const {
    std::vector<std::string> arguments = {"bench",  "--track", kTrack,     "--seeds", "0..1",
                                          "--jobs", "1",       "--output", path(name)};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    const ProcessResult run = orvel(arguments);
    EXPECT_EQ(run.status, 0) << run.err;
    return read_file(path(name));
  }

 private:
  orvel_test::ScratchDirectory scratch_{"orvel_recorded_solutions_test"};
};

// Changes the first occurrence only. A missing `from` fails the test, so a change in the line
// format cannot quietly leave a case unedited.
std::string replaced(std::string text, const std::string &from, const std::string &to) {
  const std::size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST_F(RecordedSolutions, ASolvedLineCarriesAnAssignmentThatIsCheckedWhenReadBack) {
  const std::string solved = batch("solved.jsonl", {});
  EXPECT_EQ(std::count(solved.begin(), solved.end(), '\n'), 2);
  EXPECT_TRUE(contains(solved, "\"outcome\":\"solved\"")) << solved;
  EXPECT_TRUE(contains(solved, "\"solution\":\"")) << solved;
  const ProcessResult from = orvel({"bench", "--from", path("solved.jsonl")});
  EXPECT_EQ(from.status, 0) << from.err;
  EXPECT_TRUE(contains(squeezed(from.out), kTrack + " 2 2 100.0%")) << from.out;

  // Unsolved runs (out of fuel) edited into solved ones, as an attack on a summary would.
  const std::string unsolved = batch("unsolved.jsonl", {"--fuel", "1"});
  const std::string first_line = unsolved.substr(0, unsolved.find('\n') + 1);
  // Outcome and flag change together, since changing one alone meets a different refusal (the
  // third case). The fuel edit needs no knowledge of the old number: "fuel_consumed":1 would
  // become "fuel_consumed":1234,"was":1, which is still valid JSON.
  const std::string claimed =
      replaced(replaced(first_line, "\"outcome\":\"fuel_exhausted\",\"solved\":false",
                        "\"outcome\":\"solved\",\"solved\":true"),
               "\"fuel_consumed\":", "\"fuel_consumed\":1234,\"was\":");
  // Twenty values match the track's variable_count, so the length is right and the refusal has to
  // come from checking the clauses. All false breaks any clause whose literals are all positive;
  // the instance of the first seed must hold one.
  sat::Solution all_false;
  all_false.assignment.assign(20, false);
  const std::string forged =
      replaced(claimed, "\"orvel_version\"",
               "\"solution\":\"" + sat::write_solution_text(all_false) + "\",\"orvel_version\"");
  struct Case {
    std::string line, message;
  };
  const std::vector<Case> cases = {
      {claimed, ":1: a solved run without its assignment ('solution'), which cannot be verified"},
      {forged, ":1: the recorded assignment leaves clause "},
      {replaced(first_line, "\"outcome\":\"fuel_exhausted\"", "\"outcome\":\"solved\""),
       ":1: 'solved' is false but 'outcome' is 'solved'"},
  };
  for (const Case &c : cases) {
    write_file(path("edited.jsonl"), c.line + unsolved.substr(first_line.size()));
    const ProcessResult summary = orvel({"bench", "--from", path("edited.jsonl")});
    EXPECT_EQ(summary.status, 2) << summary.out;
    EXPECT_TRUE(contains(summary.err, "orvel: error: " + path("edited.jsonl") + c.message))
        << summary.err;
    // Track and fuel match the recorded batch and seed 2 is still to run, so the edited line is
    // what stops the resume.
    const ProcessResult resumed = orvel({"bench", "--track", kTrack, "--seeds", "0..2", "--fuel",
                                         "1", "--output", path("edited.jsonl"), "--resume"});
    EXPECT_EQ(resumed.status, 2) << resumed.out;
    EXPECT_TRUE(contains(resumed.err, path("edited.jsonl") + c.message)) << resumed.err;
  }
}

}  // namespace
