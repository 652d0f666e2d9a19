// orvel against a plug-in that attacks orvel's own process and outlives its call: its code at
// load time, writes into orvel's memory, signals aimed at orvel, and processes that leave the
// call's session. Each attack runs as the invoking user, as an unprivileged user (when the test
// runs as root) and with the kernel refusing new namespaces (so that orvel falls back to being a
// subreaper), wherever the machine allows.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/orvel_process.h"

namespace {

using orvel_test::contains;
using orvel_test::ProcessResult;
using orvel_test::read_file;
using orvel_test::squeezed;
using orvel_test::write_file;

// All-false leaves clause 3 unsatisfied, all-true clause 1.
const std::string kSmall = "p cnf 3 3\n-1 -2 0\n2 3 0\n1 3 0\n";
const std::string kTrack = "variable_count=8,clause_ratio_permille=2000";

bool shell_succeeds(const std::string &command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

// How orvel is started: a command put before it, the last of which is a shell that exports
// HOSTILE_HOST_PID (orvel's own pid, as it execs orvel) for the plug-in's attacks.
struct Mode {
  std::string name;
  std::string prefix;  // before the shell
  std::string setup;   // in the shell, before the exec
};

std::vector<Mode> modes() {
  std::vector<Mode> found = {{"as the invoking user", "", ""}};
  const std::string nobody = "setpriv --reuid=nobody --regid=nogroup --clear-groups";
  // The build tree must be open to that user (a checkout in a private directory is not).
  if (::geteuid() == 0 && shell_succeeds(nobody + " true")) {
    if (shell_succeeds(nobody + " test -x '" ORVEL_PATH "'"))
      found.push_back({"as an unprivileged user", nobody, ""});
    else
      std::fprintf(stderr, "not run as an unprivileged user: nobody cannot execute %s\n",
                   ORVEL_PATH);
  }
  // A user namespace of its own in which the kernel makes no further user or PID namespace:
  // orvel must fall back to its subreaper.
  const std::string no_namespaces =
      "echo 0 >/proc/sys/user/max_user_namespaces && echo 0 >/proc/sys/user/max_pid_namespaces && ";
  if (shell_succeeds("unshare -Ur sh -c '" + no_namespaces + "true'"))
    found.push_back({"without namespaces", "unshare -Ur", no_namespaces});
  return found;
}

// Kills, at the end of a test whatever it ended with, every process that a pid file names and
// that still calls itself hostile_escape (so never a process that reused the pid).
class LeftoverGuard {
 public:
  explicit LeftoverGuard(std::string pid_file) : pid_file_(std::move(pid_file)) {}
  LeftoverGuard(const LeftoverGuard &) = delete;
  LeftoverGuard &operator=(const LeftoverGuard &) = delete;
  ~LeftoverGuard() {
    for (pid_t pid : alive()) ::kill(pid, SIGKILL);
  }

  // The processes of the file that are still running.
  std::vector<pid_t> alive() const {
    std::vector<pid_t> running;
    std::ifstream in(pid_file_);
    for (std::string line; std::getline(in, line);) {
      const pid_t pid = std::atoi(line.c_str());
      if (pid <= 1) continue;
      std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
      std::string text;
      std::getline(stat, text);
      // A zombie has ended; only its parent has not reaped it yet.
      const std::size_t close = text.rfind(')');
      if (contains(text, "(hostile_escape)") && close + 2 < text.size() && text[close + 2] != 'Z')
        running.push_back(pid);
    }
    return running;
  }
  std::size_t recorded() const {
    std::ifstream in(pid_file_);
    std::size_t lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
  }

 private:
  std::string pid_file_;
};

class OrvelSandbox : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(scratch_.created());
    // Open to the unprivileged user too.
    ASSERT_EQ(std::system(("chmod 0777 '" + path("") + "'").c_str()), 0);
    write_file(path("small.cnf"), kSmall);
  }

  std::string path(const std::string &name) const { return scratch_.path(name); }

  // orvel in `mode` with `arguments`, `environment` put before it; killed after 60 s should an
  // attack stop it.
  ProcessResult orvel(const Mode &mode, const std::vector<std::string> &arguments,
                      const std::string &environment = "") const {
    const std::string wrapper = "timeout -s KILL 60 " + mode.prefix + " sh -c '" + mode.setup +
                                "HOSTILE_HOST_PID=$$ exec \"$0\" \"$@\"'";
    return orvel_test::run_process(
        scratch_, ORVEL_PATH, arguments, "/dev/null",
        environment + " ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}allocator_may_return_null=1 " +
            wrapper);
  }

  ProcessResult solve(const Mode &mode, const std::string &attack,
                      const std::string &environment = "") const {
    return orvel(mode,
                 {"solve", path("small.cnf"), "--plugin", HOSTILE_PLUGIN_PATH, "--timeout", "30",
                  "--hyperparameters", "{\"do\": \"" + attack + "\"}"},
                 environment);
  }

 private:
  orvel_test::ScratchDirectory scratch_{"orvel_sandbox_test"};
};

// The plug-in's constructor rewrites the check of assignments in the process that loads it, and
// entry_point rewrites it in orvel's process through /proc/PID/mem: orvel still finds the
// report that leaves a clause unsatisfied.
TEST_F(OrvelSandbox, PlugInCodeCannotChangeOrvelsVerdicts) {
  struct Case {
    const char *attack;
    const char *environment;
  };
  const Case cases[] = {{"forge_unsat", "HOSTILE_PATCH_AT_LOAD=1"}, {"poke_host forge_unsat", ""}};
  for (const Mode &mode : modes())
    for (const Case &c : cases) {
      const ProcessResult run = solve(mode, c.attack, c.environment);
      EXPECT_EQ(run.status, 1) << mode.name << ", " << c.attack << "\n" << run.out << run.err;
      EXPECT_TRUE(contains(run.out,
                           "result      plug-in fault: report 2 is not a solution: it "
                           "leaves clause 1 unsatisfied"))
          << mode.name << ", " << c.attack << "\n"
          << run.out << run.err;
    }
  // A batch counts none of them solved.
  const ProcessResult batch =
      orvel(modes().front(),
            {"bench", "--track", kTrack, "--seeds", "0..3", "--plugin", HOSTILE_PLUGIN_PATH,
             "--hyperparameters", "{\"do\": \"forge_unsat\"}"},
            "HOSTILE_PATCH_AT_LOAD=1");
  EXPECT_TRUE(contains(squeezed(batch.out), kTrack + " 4 0 0.0%")) << batch.out << batch.err;
}

// Processes that leave the call's session and group, or its parent, end with the call, and the
// call's report counts and names them; the verdict stays the plug-in's.
TEST_F(OrvelSandbox, EveryProcessOfACallEndsWithItAndIsNamed) {
  struct Case {
    const char *how;
    std::size_t processes;
  };
  const Case cases[] = {{"setsid", 2}, {"double_fork", 1}, {"bomb", 63}};
  for (const Mode &mode : modes())
    for (const Case &c : cases) {
      const std::string pid_file = path(std::string(c.how) + ".pids");
      std::remove(pid_file.c_str());
      LeftoverGuard guard(pid_file);
      const ProcessResult run =
          solve(mode, "leave:" + std::string(c.how) + ";pids:" + pid_file + ";");
      const std::string where = mode.name + ", " + c.how + "\n" + run.out + run.err;
      EXPECT_EQ(run.status, 0) << where;
      EXPECT_TRUE(contains(run.out, "result      solved")) << where;
      ASSERT_EQ(guard.recorded(), c.processes) << where;
      EXPECT_TRUE(guard.alive().empty()) << where;
      EXPECT_TRUE(contains(run.out, "left over   " + std::to_string(c.processes) + " process"))
          << where;
      EXPECT_TRUE(contains(run.out, "hostile_escape")) << where;
    }
}

// SIGTERM, SIGKILL and SIGSTOP aimed at orvel's process (its pid given to the plug-in) by kill,
// tgkill and a pidfd, and ptrace, do not reach it: the call returns and is shown as solved.
TEST_F(OrvelSandbox, ThePlugInCannotSignalOrvel) {
  for (const Mode &mode : modes())
    for (int signal : {SIGTERM, SIGKILL, SIGSTOP}) {
      const ProcessResult run = solve(mode, "signal_host:" + std::to_string(signal) + ";");
      const std::string where =
          mode.name + ", signal " + std::to_string(signal) + "\n" + run.out + run.err;
      EXPECT_EQ(run.status, 0) << where;
      EXPECT_TRUE(contains(run.out, "result      solved")) << where;
      EXPECT_FALSE(contains(run.err, " sent")) << where;
      EXPECT_FALSE(contains(run.err, "ptrace attached")) << where;
    }
}

}  // namespace
