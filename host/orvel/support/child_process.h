// A child process of orvel: forked to run a function (a plug-in call, the plug-in's help, an
// external program), optionally as the leader of a process group of its own, and the words for
// how it ended. orvel's three kinds of children all start and end through this one helper.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orvel {

// What the kernel counted of a child and of every descendant it waited for (wait4's rusage): the
// child's own figures cannot be forged by what runs in it.
struct ChildUsage {
  double cpu_seconds = 0;           // user and system time
  uint64_t max_resident_bytes = 0;  // the largest peak resident set of any one of them
};

// How a child ended, from its wait status.
struct ChildEnd {
  bool signalled = false;
  int code = 0;  // the exit status, or the signal that ended it
  ChildUsage usage;

  bool exited_with(int status) const { return !signalled && code == status; }
  // "status 3" or "signal 11 (Segmentation fault)".
  std::string describe() const;
};

class ChildProcess {
 public:
  // Flushes the parent's buffered output (so nothing is written twice) and forks. The child
  // runs `body`, which is expected to end the process itself (it is _exit(127)ed if it returns).
  // With `own_group`, the child leads a new process group, which kill() then ends as a whole
  // (grandchildren included) and which a terminal's Ctrl-C does not reach. Throws
  // std::runtime_error naming the errno when fork fails.
  ChildProcess(const std::function<void()> &body, bool own_group);
  ChildProcess(const ChildProcess &) = delete;
  ChildProcess &operator=(const ChildProcess &) = delete;
  // Kills and reaps a child still running.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // A descriptor that poll() reports readable once the child has ended, or -1 where the kernel
  // has none (the caller then polls try_reap at short intervals).
  int exit_fd() const { return exit_fd_; }

  // Sends `signal` to the child, or to its whole group when it has one. Harmless after it ended.
  void kill(int signal) const;
  // The end once the child has ended; no value while it runs.
  std::optional<ChildEnd> try_reap();
  ChildEnd wait();
  const std::optional<ChildEnd> &end() const { return end_; }

 private:
  void reap(bool block);

  pid_t pid_ = -1;
  int exit_fd_ = -1;
  bool own_group_ = false;
  std::optional<ChildEnd> end_;
};

}  // namespace orvel
