// orvel against a hostile plug-in, full disks, signals and limits: each attack ends as that
// run's own outcome, nothing computed is lost, and no verdict comes from the plug-in's process.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "tests/support/orvel_process.h"

namespace {

using orvel_test::contains;
using orvel_test::file_exists;
using orvel_test::ProcessResult;
using orvel_test::read_file;
using orvel_test::squeezed;
using orvel_test::write_file;
using Clock = std::chrono::steady_clock;

std::vector<std::string> lines_of(const std::string &text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The small instance of the command tests: all-false leaves clause 3 unsatisfied, all-true
// clause 1.
const std::string kSmall = "p cnf 3 3\n-1 -2 0\n2 3 0\n1 3 0\n";
const std::string kTrack = "variable_count=8,clause_ratio_permille=2000";

class OrvelHostile : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.created());
    write_file(path("small.cnf"), kSmall);
  }

  std::string path(const std::string &name) const { return scratch_.path(name); }

  // `statements` run in the shell first (limits); `wrapper` is a command that runs orvel.
  ProcessResult orvel(const std::vector<std::string> &arguments, const std::string &statements = "",
                      const std::string &wrapper = "") const {
    return orvel_test::run_process(
        scratch_, ORVEL_PATH, arguments, "/dev/null",
        statements + "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1" +
            (wrapper.empty() ? "" : " " + wrapper));
  }

  ProcessResult solve(const std::string &attack, std::vector<std::string> extra = {}) const {
    std::vector<std::string> arguments = {"solve",
                                          path("small.cnf"),
                                          "--plugin",
                                          HOSTILE_PLUGIN_PATH,
                                          "--hyperparameters",
                                          "{\"do\": \"" + attack + "\"}"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return orvel(arguments);
  }

  std::vector<std::string> bench(const std::string &attack, const std::string &seeds,
                                 std::vector<std::string> extra = {},
                                 const std::string &plugin = HOSTILE_PLUGIN_PATH) const {
    std::vector<std::string> arguments = {"bench",
                                          "--track",
                                          kTrack,
                                          "--seeds",
                                          seeds,
                                          "--plugin",
                                          plugin,
                                          "--hyperparameters",
                                          "{\"do\": \"" + attack + "\"}"};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return arguments;
  }

  // A shell command line running orvel with `arguments` in the background, its outputs in the
  // scratch directory; $pid is its process id. A script's background job ignores SIGINT, and
  // orvel keeps a signal ignored that it was started with: env gives it the default back.
  std::string background(const std::vector<std::string> &arguments) const {
    std::string command = "env --default-signal=INT,TERM '" + std::string(ORVEL_PATH) + "'";
    for (const std::string &argument : arguments) command += " '" + argument + "'";
    return command + " </dev/null >'" + path("stdout") + "' 2>'" + path("stderr") + "' & pid=$!; ";
  }

  // Runs a shell script; returns its exit status.
  int shell(const std::string &script) const {
    write_file(path("script.sh"), script);
    const int raw = std::system(("sh '" + path("script.sh") + "'").c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  }

  // Shell: wait until FILE has at least N lines (at most 20 s).
  static std::string wait_for_lines(const std::string &file, int n) {
    return "i=0; while [ \"$(cat '" + file + "' 2>/dev/null | wc -l)\" -lt " + std::to_string(n) +
           " ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; ";
  }

 private:
  orvel_test::ScratchDirectory scratch_{"orvel_hostile_test"};
};

TEST_F(OrvelHostile, AttacksOnTheEventStreamAreThatCallsFault) {
  struct Case {
    const char *attack;
    const char *result;
  };
  const Case cases[] = {
      {"garble", "plug-in fault: a garbled event from the child: an event of unknown kind 127"},
      // The verdict the plug-in wrote itself is not taken: the frame is larger than a report
      // of three variables can be.
      {"forge_old", "plug-in fault: a garbled event from the child: an event of kind 1 announces"},
      // Its own return event after a report that is no solution: the parent's check finds it.
      {"forge_return",
       "plug-in fault: report 2 is not a solution: it leaves clause 1 unsatisfied (-1 -2 0)"},
      {"huge_event",
       "plug-in fault: a garbled event from the child: an event of kind 1 announces "
       "4611686018427387904 bytes"},
  };
  for (const Case &c : cases) {
    const Clock::time_point start = Clock::now();
    const ProcessResult run = solve(c.attack, {"--timeout", "60"});
    EXPECT_EQ(run.status, 1) << c.attack << "\n" << run.out << run.err;
    EXPECT_TRUE(contains(run.out, std::string("result      ") + c.result)) << c.attack << "\n"
                                                                           << run.out;
    // The stream is abandoned at once, not at the timeout.
    EXPECT_LT(seconds_since(start), 30) << c.attack;
    const ProcessResult competition =
        solve(c.attack, {"--timeout", "60", "--format", "competition"});
    EXPECT_EQ(competition.status, 1) << c.attack;
    EXPECT_TRUE(contains(competition.out, "s UNKNOWN")) << c.attack << "\n" << competition.out;
    EXPECT_FALSE(contains(competition.out, "SATISFIABLE")) << c.attack;
  }
}

TEST_F(OrvelHostile, ABadCallIsThatRunsOutcomeAndTheBatchGoesOn) {
  for (const char *attack : {"bad_utf8", "garble"}) {
    const ProcessResult run = orvel(bench(attack, "0..3", {"--output", path("r.jsonl")}));
    EXPECT_EQ(run.status, 1) << attack << "\n" << run.err;
    const std::vector<std::string> lines = lines_of(read_file(path("r.jsonl")));
    ASSERT_EQ(lines.size(), 4u) << attack << "\n" << run.err;
    for (const std::string &line : lines) {
      const nlohmann::json parsed = nlohmann::json::parse(line);
      if (std::string(attack) == "bad_utf8") {
        EXPECT_EQ(parsed["outcome"], "error_value") << line;
        // Not UTF-8, so escaped, in the error's message and in the child's standard error.
        const std::string message = parsed["message"];
        EXPECT_TRUE(contains(message, "\"bad \\xFF\\xFE text \\xC3\"")) << message;
        EXPECT_TRUE(contains(message, "standard error: bad \\xFF\\xFE text \\xC3")) << message;
      } else {
        EXPECT_EQ(parsed["outcome"], "garbled_events") << line;
      }
    }
    EXPECT_TRUE(contains(squeezed(run.out), kTrack + " 4 0 0.0%")) << run.out;
  }
}

// What the plug-in can do from inside its process (raise a signal, exit with a status, play
// with its own limits) does not decide how its call ended: orvel classifies from what it knows,
// the kernel's count of processor time and the state the plug-in's globals were in.
TEST_F(OrvelHostile, AnEndTheCallFakesIsNotTakenForWhatItMimics) {
  struct Case {
    const char *attack;
    std::vector<std::string> options;
    const char *outcome;
    int status;
  };
  const Case cases[] = {
      // Run on past SIGXCPU to a hard limit it set: it used up its processor time all the same.
      {"own_cpu_limit", {"--cpu-limit", "1", "--timeout", "30"}, "timed_out", 5},
      // A SIGXCPU of its own before any processor time is spent is a crash, not a timeout.
      {"raise_xcpu", {"--cpu-limit", "5"}, "crashed", 1},
      // Status 87 with fuel left is no fuel exhaustion, and 86 without the heap's handler is no
      // refused request for memory: both are an unexpected exit, a fault of the plug-in.
      {"exit87", {}, "exited", 1},
      {"exit86", {}, "exited", 1},
      // SIGKILL of its own is refused: the call goes on, and only a kill from outside is one.
      {"raise_kill", {}, "solved", 0},
      // Its limits are orvel's: it runs to the 2 s of --cpu-limit, not to the 1 s it asked for.
      {"low_cpu_limit", {"--cpu-limit", "2", "--timeout", "30"}, "timed_out", 5},
  };
  for (const Case &c : cases) {
    std::vector<std::string> arguments = {"solve",
                                          path("small.cnf"),
                                          "--plugin",
                                          HOSTILE_PLUGIN_PATH,
                                          "--format",
                                          "json",
                                          "--hyperparameters",
                                          std::string("{\"do\": \"") + c.attack + "\"}"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const ProcessResult run = orvel(arguments);
    EXPECT_EQ(run.status, c.status) << c.attack << "\n" << run.out << run.err;
    const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
    ASSERT_FALSE(out.is_discarded()) << c.attack << "\n" << run.out;
    EXPECT_EQ(out["outcome"], c.outcome) << c.attack << "\n" << out.dump(2);
  }
}

// A plug-in's process can claim any time in the plug-in and any fuel, and they are shown as its
// own; the processor time and peak memory that orvel shows as its own come from the kernel.
TEST_F(OrvelHostile, TheKernelsFiguresOfACallCannotBeForged) {
  const std::string attack = "{\"do\": \"forge_time\"}";
  const ProcessResult run = orvel({"solve", path("small.cnf"), "--plugin", HOSTILE_PLUGIN_PATH,
                                   "--format", "json", "--hyperparameters", attack});
  const nlohmann::json out = nlohmann::json::parse(run.out, nullptr, false);
  ASSERT_FALSE(out.is_discarded()) << run.out << run.err;
  EXPECT_EQ(out["plugin_seconds"], 1e-6) << out.dump(2);  // what the process claimed
  EXPECT_EQ(out["fuel_consumed"], 1) << out.dump(2);
  ASSERT_TRUE(out.contains("cpu_seconds")) << out.dump(2);
  EXPECT_GE(out["cpu_seconds"].get<double>(), 0.4) << out.dump(2);
  EXPECT_GE(out["wall_seconds"].get<double>(), 0.4) << out.dump(2);
  EXPECT_GT(out["peak_rss_bytes"].get<uint64_t>(), 0u) << out.dump(2);
  const ProcessResult text = orvel(
      {"solve", path("small.cnf"), "--plugin", HOSTILE_PLUGIN_PATH, "--hyperparameters", attack});
  EXPECT_TRUE(contains(text.out, "the time in the plug-in its process's own report")) << text.out;
  // A batch's lines, from which its CPU columns come, hold the kernel's processor time too.
  const ProcessResult batch = orvel({"bench", path("small.cnf"), "--plugin", HOSTILE_PLUGIN_PATH,
                                     "--hyperparameters", attack, "--output", "-"});
  const nlohmann::json line = nlohmann::json::parse(batch.out, nullptr, false);
  ASSERT_FALSE(line.is_discarded()) << batch.out << batch.err;
  EXPECT_EQ(line["plugin_seconds"], 1e-6) << line.dump(2);
  EXPECT_GE(line["cpu_seconds"].get<double>(), 0.4) << line.dump(2);
}

TEST_F(OrvelHostile, AFileNameThatIsNotUtf8IsEscapedInJson) {
  write_file(path("\xff.cnf"), kSmall);
  const ProcessResult run =
      orvel({"solve", path("\xff.cnf"), "--plugin", HOSTILE_PLUGIN_PATH, "--format", "json"});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(nlohmann::json::parse(run.out)["instance"], path("\\xFF.cnf"));
}

TEST_F(OrvelHostile, AGrandchildHoldingThePipesIsNotWaitedFor) {
  Clock::time_point start = Clock::now();
  const ProcessResult returned = solve("grandchild");
  EXPECT_EQ(returned.status, 0) << returned.out << returned.err;
  EXPECT_TRUE(contains(returned.out, "result      solved")) << returned.out;
  EXPECT_LT(seconds_since(start), 60);  // the grandchild would hold the pipes for 120 s
  start = Clock::now();
  const ProcessResult hung = solve("grandchild_hang", {"--timeout", "0.5"});
  EXPECT_EQ(hung.status, 5) << hung.out << hung.err;
  EXPECT_TRUE(contains(hung.out, "timed out: the call ran longer than 0.5 s")) << hung.out;
  EXPECT_LT(seconds_since(start), 60);
}

TEST_F(OrvelHostile, FloodedOutputDoesNotStopTheCall) {
  const ProcessResult run = orvel(bench("flood", "0..1", {"--output", path("r.jsonl")}));
  EXPECT_EQ(run.status, 0) << run.err.substr(0, 400);
  EXPECT_EQ(lines_of(read_file(path("r.jsonl"))).size(), 2u);
  EXPECT_TRUE(contains(squeezed(run.out), kTrack + " 2 2 100.0%")) << run.out;
}

TEST_F(OrvelHostile, RunningOutOfMemoryIsOutOfMemoryEvenWhenTheHandlerFindsNone) {
  const ProcessResult run = solve("exhaust_memory", {"--memory-limit", "256"});
  EXPECT_EQ(run.status, 6) << run.out << run.err;
  EXPECT_TRUE(contains(
      run.out, "result      out of memory: the host heap could not serve a request of the plug-in"))
      << run.out;
  const ProcessResult competition =
      solve("exhaust_memory", {"--memory-limit", "256", "--format", "competition"});
  EXPECT_EQ(competition.status, 0);
  EXPECT_TRUE(contains(competition.out, "s UNKNOWN"));
  // In a batch: its own column, and not a fault.
  const ProcessResult batch = orvel(bench("exhaust_memory", "0..1", {"--memory-limit", "256"}));
  EXPECT_EQ(batch.status, 0) << batch.out << batch.err;
  EXPECT_TRUE(contains(batch.out, "out of memory")) << batch.out;
  EXPECT_TRUE(contains(squeezed(batch.out), " 0 0 2\n"))
      << batch.out;  // faults, timed out, out of memory
}

TEST_F(OrvelHostile, TimedOutRunsHaveAColumnOfTheirOwn) {
  const ProcessResult run = orvel(bench("hang", "0..1", {"--timeout", "0.2"}));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(contains(run.out, "faults  timed out  out of memory")) << run.out;
  EXPECT_TRUE(contains(squeezed(run.out), " 0 2 0\n")) << run.out;
}

TEST_F(OrvelHostile, AFullDeviceStopsTheBatchKeepsTheNodeAndShowsWhatRan) {
  const std::string device = path("full");
  if (std::system(("mknod '" + device + "' c 1 7 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "mknod needs root";
  const ProcessResult run = orvel(bench("solve", "0..5", {"--jobs", "1", "--output", device}));
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_TRUE(contains(run.err, "cannot write " + device + ": No space left on device")) << run.err;
  EXPECT_TRUE(file_exists(device));
  EXPECT_TRUE(contains(run.out, "track")) << run.out;  // the table of what ran
}

TEST_F(OrvelHostile, AWriteFailureKeepsTheExistingFileAndItsLines) {
  // A file size limit of 4 KiB (8 blocks of 512 bytes) on an existing file: the first lines fit,
  // then a write fails with the system's own reason.
  write_file(path("r.jsonl"), "old content\n");
  const std::vector<std::string> arguments =
      bench("solve", "0..19", {"--jobs", "1", "--output", path("r.jsonl")});
  const ProcessResult run = orvel(arguments, "trap '' XFSZ; ulimit -f 8; ");
  EXPECT_EQ(run.status, 7) << run.err;
  EXPECT_TRUE(contains(run.err, "cannot write " + path("r.jsonl") + ": File too large")) << run.err;
  EXPECT_TRUE(contains(run.err, "the lines written before the failure are kept")) << run.err;
  ASSERT_TRUE(file_exists(path("r.jsonl")));
  const std::vector<std::string> lines = lines_of(read_file(path("r.jsonl")));
  ASSERT_GE(lines.size(), 2u);
  // Every line but a last one cut by the limit is a whole result.
  for (std::size_t i = 0; i + 1 < lines.size(); ++i)
    EXPECT_EQ(nlohmann::json::parse(lines[i])["outcome"], "solved");
  // No new run started after the failure: the table shows fewer than the 20.
  int runs = -1;
  for (const std::string &row : lines_of(run.out))
    if (row.rfind(kTrack + " ", 0) == 0)
      runs = std::atoi(squeezed(row).substr(kTrack.size() + 1).c_str());
  ASSERT_GE(runs, 0) << run.out;
  EXPECT_GE(runs, static_cast<int>(lines.size()) - 1);
  EXPECT_LT(runs, 20);
}

TEST_F(OrvelHostile, AnInterruptKeepsEveryFinishedResult) {
  struct Case {
    const char *signal;
    int status;
  };
  for (const Case &c : {Case{"INT", 130}, Case{"TERM", 143}}) {
    // Odd seeds hang, even ones solve: three finish, and they are not a prefix of the batch.
    const std::string file = path(std::string("r-") + c.signal + ".jsonl");
    const int status =
        shell(background(bench("hang_odd", "0..5", {"--jobs", "6", "--output", file})) +
              wait_for_lines(file, 3) + "kill -" + c.signal + " $pid; wait $pid");
    EXPECT_EQ(status, c.status) << c.signal << "\n" << read_file(path("stderr"));
    const std::vector<std::string> lines = lines_of(read_file(file));
    ASSERT_EQ(lines.size(), 3u) << c.signal;
    for (const std::string &line : lines)
      EXPECT_EQ(nlohmann::json::parse(line)["outcome"], "solved") << line;
    const std::string out = read_file(path("stdout"));
    EXPECT_TRUE(contains(squeezed(out), kTrack + " 3 3 100.0%")) << out;
    EXPECT_TRUE(contains(
        out, std::string("batch interrupted by SIG") + c.signal +
                 ": 3 of 6 runs finished and are kept; 3 running calls were ended, 0 not started"))
        << out;
  }
}

// A job runner that ends a job (scancel, say) signals every process of it, the calls' too: the
// three running calls ended with the batch and are no crash of the plug-in, whichever process
// heard the signal first.
TEST_F(OrvelHostile, AJobRunnersSignalToEveryProcessEndsTheBatchNotThePlugIn) {
  struct Case {
    const char *order;
    const char *signal_all;
  };
  // The calls' processes: orvel's descendants, found by parent pid.
  const std::string calls = "d() { for c in $(pgrep -P $1); do echo $c; d $c; done; }; ";
  for (const Case &c :
       {Case{"calls first", "kill -TERM $(d $pid) 2>/dev/null; sleep 0.05; kill -TERM $pid; "},
        Case{"orvel first", "p=$(d $pid); kill -TERM $pid $p 2>/dev/null; "}}) {
    const std::string file = path(std::string("r-") + c.order + ".jsonl");
    const int status =
        shell(calls + background(bench("hang_odd", "0..5", {"--jobs", "6", "--output", file})) +
              wait_for_lines(file, 3) + c.signal_all + "wait $pid");
    EXPECT_EQ(status, 143) << c.order << "\n" << read_file(path("stderr"));
    const std::vector<std::string> lines = lines_of(read_file(file));
    EXPECT_EQ(lines.size(), 3u) << c.order;
    for (const std::string &line : lines)
      EXPECT_EQ(nlohmann::json::parse(line)["outcome"], "solved") << c.order << ": " << line;
    EXPECT_TRUE(contains(read_file(path("stdout")),
                         "3 of 6 runs finished and are kept; 3 running calls were ended"))
        << c.order << "\n"
        << read_file(path("stdout"));
  }
}

TEST_F(OrvelHostile, AKillFromOutsideIsNamedAsSuch) {
  const std::string pid_file = path("child.pid");
  const std::vector<std::string> arguments = {"solve",
                                              path("small.cnf"),
                                              "--plugin",
                                              HOSTILE_PLUGIN_PATH,
                                              "--hyperparameters",
                                              "{\"do\": \"hang pid:" + pid_file + ";\"}"};
  const int status =
      shell(background(arguments) + "i=0; while [ ! -s '" + pid_file +
            "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; kill -9 $(cat '" + pid_file +
            "'); wait $pid");
  EXPECT_EQ(status, 1);
  const std::string out = read_file(path("stdout"));
  EXPECT_TRUE(contains(out, "result      killed by signal 9 (not by the plug-in)")) << out;
  EXPECT_FALSE(contains(out, "crashed")) << out;
}

// A run killed from outside is neither a fault of the plug-in nor one of the limits of the table's
// columns; the batch says how many there were, so that the table's runs add up.
TEST_F(OrvelHostile, ARunKilledFromOutsideABatchIsCountedAfterTheTable) {
  const std::string pid_file = path("child.pid");
  const std::vector<std::string> arguments = {"bench",
                                              path("small.cnf"),
                                              "--plugin",
                                              HOSTILE_PLUGIN_PATH,
                                              "--hyperparameters",
                                              "{\"do\": \"hang pid:" + pid_file + ";\"}"};
  shell(background(arguments) + "i=0; while [ ! -s '" + pid_file +
        "' ] && [ $i -lt 400 ]; do sleep 0.05; i=$((i+1)); done; kill -9 $(cat '" + pid_file +
        "'); wait $pid");
  const std::string err = read_file(path("stderr"));
  EXPECT_TRUE(
      contains(err, "orvel: warning: 1 of 1 runs was killed by signal 9 from outside orvel"))
      << err;
}

TEST_F(OrvelHostile, APlugInFileReplacedDuringABatchIsNamed) {
  const std::string plugin = path("plugin.so");
  ASSERT_EQ(std::system(("cp '" + std::string(HOSTILE_PLUGIN_PATH) + "' '" + plugin + "'").c_str()),
            0);
  const std::string file = path("r.jsonl");
  const int status =
      shell(background(bench("slow", "0..19", {"--jobs", "1", "--output", file}, plugin)) +
            wait_for_lines(file, 1) + "cp '" + plugin + "' '" + plugin + ".new' && mv '" + plugin +
            ".new' '" + plugin + "'; wait $pid");
  EXPECT_EQ(status, 1);
  const std::string err = read_file(path("stderr"));
  EXPECT_TRUE(
      contains(err, "the plug-in file " + plugin + " was replaced or changed during the batch"))
      << err;
  EXPECT_LT(lines_of(read_file(file)).size(), 20u);
}

TEST_F(OrvelHostile, RunningOutOfDescriptorsRunsFewerCallsAtOnce) {
  // Room for about four calls beyond what the test's own process has open (and orvel inherits).
  int open_now = 0;
  for (int fd = 0; fd < 4096; ++fd) open_now += ::fcntl(fd, F_GETFD) != -1 ? 1 : 0;
  const std::string limit = "ulimit -n " + std::to_string(open_now + 24) + "; ";
  const ProcessResult run =
      orvel(bench("solve", "0..23", {"--jobs", "12", "--output", path("r.jsonl")}), limit);
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(lines_of(read_file(path("r.jsonl"))).size(), 24u);
  EXPECT_TRUE(contains(run.err, "Too many open files; running at most")) << run.err;
  EXPECT_TRUE(contains(squeezed(run.out), kTrack + " 24 24 100.0%")) << run.out;
}

TEST_F(OrvelHostile, MoreJobsThanProcessorsWithATimeoutIsWarnedAbout) {
  if (std::system("command -v taskset >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "taskset is not installed";
  const ProcessResult run =
      orvel(bench("solve", "0..1", {"--jobs", "3", "--timeout", "30"}), "", "taskset -c 0");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_TRUE(
      contains(run.err, "warning: --jobs 3 is more than the 1 processors this process may run on"))
      << run.err;
  // Without a timeout the results do not depend on --jobs: no warning.
  EXPECT_FALSE(
      contains(orvel(bench("solve", "0..1", {"--jobs", "3"}), "", "taskset -c 0").err, "warning"));
}

TEST_F(OrvelHostile, AFullStandardOutputIsAFailedOutput) {
  const std::string device = path("full");
  if (std::system(("mknod '" + device + "' c 1 7 2>/dev/null").c_str()) != 0)
    GTEST_SKIP() << "mknod needs root";
  const int raw = std::system(("'" + std::string(ORVEL_PATH) + "' solve '" + path("small.cnf") +
                               "' --plugin '" + HOSTILE_PLUGIN_PATH + "' >'" + device + "' 2>'" +
                               path("stderr") + "'")
                                  .c_str());
  EXPECT_EQ(WEXITSTATUS(raw), 7);
  EXPECT_TRUE(
      contains(read_file(path("stderr")), "cannot write standard output: No space left on device"))
      << read_file(path("stderr"));
}

}  // namespace
