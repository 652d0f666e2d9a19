// fork, a pidfd for poll, process groups and wait4.
#include "host/orvel/support/child_process.h"

#include <signal.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace orvel {

std::string ChildEnd::describe() const {
  if (!signalled) return "status " + std::to_string(code);
  return "signal " + std::to_string(code) + " (" + strsignal(code) + ")";
}

ChildProcess::ChildProcess(const std::function<void()> &body, bool own_group)
    : own_group_(own_group) {
  std::fflush(nullptr);
  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid_ == 0) {
    if (own_group) ::setpgid(0, 0);
    body();
    ::_exit(127);
  }
  // Both sides set the group, so that it exists before either relies on it.
  if (own_group) ::setpgid(pid_, pid_);
#ifdef SYS_pidfd_open
  // A child that has already ended still holds its pid until reap() collects it, so the descriptor
  // opens on the right process and reads as ready at once.
  exit_fd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
  if (exit_fd_ < 0) exit_fd_ = -1;
#endif
}

ChildProcess::~ChildProcess() {
  // Without the blocking reap, the killed child would stay behind as a zombie.
  if (!end_) {
    kill(SIGKILL);
    reap(true);
  }
  if (exit_fd_ >= 0) ::close(exit_fd_);
}

void ChildProcess::kill(int signal) const {
  // A group can outlive its leader, so it is signalled even once end_ is set. A lone pid is not,
  // because after the reap the kernel may give that number to another process.
  if (own_group_)
    ::kill(-pid_, signal);
  else if (!end_)
    ::kill(pid_, signal);
}

void ChildProcess::reap(bool block) {
  if (end_) return;
  int status = 0;
  rusage usage{};
  pid_t got;
  do {
    got = ::wait4(pid_, &status, block ? 0 : WNOHANG, &usage);
  } while (got < 0 && errno == EINTR);
  // With WNOHANG, 0 means the child still runs, so end_ stays empty and a later call asks again.
  if (got == 0) return;
  if (got < 0) {
    // Reaped elsewhere (it cannot be: the pid is ours); count it as ended.
    end_ = ChildEnd{true, 0, {}};
    return;
  }
  end_ = WIFSIGNALED(status) ? ChildEnd{true, WTERMSIG(status), {}}
                             : ChildEnd{false, WEXITSTATUS(status), {}};
  const auto seconds = [](const timeval &t) {
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6;
  };
  end_->usage.cpu_seconds = seconds(usage.ru_utime) + seconds(usage.ru_stime);
  end_->usage.max_resident_bytes = static_cast<uint64_t>(usage.ru_maxrss) * 1024;  // in KiB
}

std::optional<ChildEnd> ChildProcess::try_reap() {
  reap(false);
  return end_;
}

ChildEnd ChildProcess::wait() {
  reap(true);
  // A blocking reap sets end_ on each path that returns, even when wait4 fails, so there is a
  // value to read here.
  return *end_;
}

}  // namespace orvel
