#include "host/orvel/support/contained_process.h"

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <sstream>
#include <stdexcept>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_LEAK_SANITIZER 1
#endif
#endif

#ifdef ORVEL_LEAK_SANITIZER
namespace {
// Set in the worker: LeakSanitizer's check at exit stops the process's threads with ptrace,
// which the worker's filter refuses; the worker is the plug-in's process, whose leaks at exit are
// the plug-in's own (and checked where the plug-in is loaded in a test host).
bool leak_check_off = false;
}  // namespace
extern "C" int __lsan_is_turned_off() { return leak_check_off ? 1 : 0; }
#endif

namespace orvel {
namespace {

constexpr int kSupervisorFailedStatus = 70;

void write_all(int fd, const std::string &text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t written = ::write(fd, text.data() + done, text.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // orvel is gone
    done += static_cast<std::size_t>(written);
  }
}

// A process name as one printable word: the worker chose it, and it may hold any byte.
std::string printable(const std::string &name) {
  std::string word;
  for (char c : name) word += c > ' ' && c < 127 ? c : '?';
  return word.empty() ? "?" : word;
}

template <class T>
std::optional<T> number(const std::string &text) {
  T value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Waits for the worker's end or for orvel's request to end it; returns its wait status.
int wait_for_worker(pid_t worker, const SupervisorSetup &setup,
                    std::optional<int64_t> &value_at_stop) {
  int exit_fd = -1;
#ifdef SYS_pidfd_open
  exit_fd = static_cast<int>(::syscall(SYS_pidfd_open, worker, 0));
#endif
  bool stopped = false;
  for (;;) {
    int status = 0;
    const pid_t got = ::waitpid(worker, &status, WNOHANG);
    if (got == worker) {
      if (exit_fd >= 0) ::close(exit_fd);
      return status;
    }
    if (got < 0 && errno != EINTR) return SIGKILL;  // cannot be: it is this process's child
    std::vector<pollfd> fds;
    if (!stopped) fds.push_back({setup.stop_fd, POLLIN, 0});
    if (exit_fd >= 0) fds.push_back({exit_fd, POLLIN, 0});
    // Without a pidfd, the worker's end is noticed at short intervals.
    ::poll(fds.data(), fds.size(), exit_fd >= 0 ? -1 : 10);
    if (!stopped && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0) {
      stopped = true;
      if (setup.at_stop) value_at_stop = setup.at_stop(worker);
      ::kill(worker, SIGKILL);
    }
  }
}

}  // namespace

ContainmentReport ContainmentReport::parse(const std::string &text) {
  ContainmentReport report;
  std::istringstream lines(text.substr(0, 64 * 1024));
  for (std::string line; std::getline(lines, line);) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string key = line.substr(0, space), value = line.substr(space + 1);
    if (key == "containment" && value == containment_name(Containment::pid_namespace))
      report.containment = Containment::pid_namespace;
    else if (key == "containment" && value == containment_name(Containment::subreaper))
      report.containment = Containment::subreaper;
    else if (key == "leftovers" && number<uint64_t>(value))
      report.leftovers.count = *number<uint64_t>(value);
    else if (key == "name" && report.leftovers.names.size() < kLeftoverNamesKept)
      report.leftovers.names.push_back(value);
    else if (key == "stopped" && number<int64_t>(value))
      report.value_at_stop = number<int64_t>(value);
  }
  return report;
}

std::string ContainmentReport::encode() const {
  std::string text;
  if (containment) text += "containment " + std::string(containment_name(*containment)) + "\n";
  text += "leftovers " + std::to_string(leftovers.count) + "\n";
  for (const std::string &name : leftovers.names) text += "name " + printable(name) + "\n";
  if (value_at_stop) text += "stopped " + std::to_string(*value_at_stop) + "\n";
  return text;
}

void end_as(int wait_status) {
  if (WIFEXITED(wait_status)) ::_exit(WEXITSTATUS(wait_status));
  const int signal = WIFSIGNALED(wait_status) ? WTERMSIG(wait_status) : SIGKILL;
  const rlimit no_core{0, 0};
  ::setrlimit(RLIMIT_CORE, &no_core);
  ::signal(signal, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, signal);
  ::sigprocmask(SIG_UNBLOCK, &only, nullptr);
  ::raise(signal);
  ::kill(::getpid(), SIGKILL);  // a signal whose default is not to end the process
  ::_exit(kSupervisorFailedStatus);
}

void supervise_worker(const std::function<void(const SignalTargets &)> &worker,
                      const SupervisorSetup &setup) {
  ::prctl(PR_SET_DUMPABLE, 0);
  const pid_t self = ::getpid();
  const pid_t orvel = ::getppid();
  const pid_t orvel_group = ::getpgid(orvel);
  ContainmentReport report;
  report.containment = contain_children();
  const bool in_namespace = *report.containment == Containment::pid_namespace;

  NamespaceInit init;
  if (in_namespace) {
    try {
      init = start_namespace_init();
    } catch (const std::runtime_error &) {
      ::_exit(kSupervisorFailedStatus);
    }
  }
  // Outside a namespace the worker can name every process; the filter keeps its signals off
  // orvel and this supervisor, their groups, and "every process" (-1).
  SignalTargets targets;
  if (!in_namespace) targets.forbidden = {orvel, self, -orvel_group, -self, -1};

  const pid_t child = ::fork();
  if (child == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (!in_namespace && ::getppid() != self) ::_exit(kSupervisorFailedStatus);
    // A group of its own: kill(0) from the worker reaches none of orvel's processes.
    ::setpgid(0, 0);
    for (int fd : {setup.stop_fd, setup.report_fd, init.query_fd, init.answer_fd}) ::close(fd);
#ifdef ORVEL_LEAK_SANITIZER
    leak_check_off = true;
#endif
    worker(targets);
    ::_exit(127);
  }
  for (int fd : setup.worker_only_fds) ::close(fd);
  if (child < 0) {
    if (in_namespace) end_namespace(init);
    ::_exit(kSupervisorFailedStatus);
  }

  const int status = wait_for_worker(child, setup, report.value_at_stop);
  report.leftovers = in_namespace ? end_namespace(init) : end_reparented_children();
  write_all(setup.report_fd, report.encode());
  ::close(setup.report_fd);
  end_as(status);
}

}  // namespace orvel
