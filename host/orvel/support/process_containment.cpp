// The leftovers are found by reading /proc: the processes whose chain of parents leads to the
// namespace's init, or (as a subreaper) to the caller. Each is stopped as soon as
// it is found, so that a process that forks as fast as it can stops adding to the count; the
// reading repeats until it finds nothing new, and then they are all killed at once.
#include "host/orvel/support/process_containment.h"

#include "host/orvel/support/descriptor_layout.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

namespace orvel {
namespace {

// A bound on the rounds of reading /proc; a call would need a process tree deeper than this
// that keeps forking while it is stopped, which stopped processes cannot do.
constexpr int kMaxRounds = 1000;

bool write_text(const char *path, const std::string &text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return written;
}

std::string read_small(const std::string &path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
}

struct ProcessEntry {
  pid_t pid;
  pid_t parent;
  std::string name;
};

// pid, parent and command name from /proc/PID/stat: "pid (name) state ppid ..."; the name may
// hold spaces and parentheses, so it ends at the last ')'.
bool parse_stat(const std::string &stat, ProcessEntry &entry) {
  const std::size_t open = stat.find('('), close = stat.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  entry.name = stat.substr(open + 1, close - open - 1);
  int parent = 0;
  char state = 0;
  if (std::sscanf(stat.c_str() + close + 1, " %c %d", &state, &parent) != 2) return false;
  entry.parent = parent;
  return state != 'Z';  // a zombie has ended already
}

// Every process of the machine that /proc shows, with its parent and name.
std::vector<ProcessEntry> all_processes() {
  std::vector<ProcessEntry> processes;
  DIR *proc = ::opendir("/proc");
  if (proc == nullptr) return processes;
  while (const dirent *entry = ::readdir(proc)) {
    char *end = nullptr;
    const long pid = std::strtol(entry->d_name, &end, 10);
    if (pid <= 0 || *end != '\0') continue;
    ProcessEntry process{static_cast<pid_t>(pid), 0, {}};
    if (parse_stat(read_small("/proc/" + std::string(entry->d_name) + "/stat"), process))
      processes.push_back(std::move(process));
  }
  ::closedir(proc);
  return processes;
}

// Finds the processes `member` selects, stopping each one as it is found, until a reading finds
// none that was not already stopped; returns them in the order found.
template <class Member>
std::vector<ProcessEntry> stop_members(Member member) {
  std::vector<ProcessEntry> found;
  std::set<pid_t> seen;
  for (int round = 0; round < kMaxRounds; ++round) {
    bool more = false;
    for (const ProcessEntry &process : member(all_processes())) {
      if (!seen.insert(process.pid).second) continue;
      ::kill(process.pid, SIGSTOP);
      found.push_back(process);
      more = true;
    }
    if (!more) break;
  }
  return found;
}

// Stops every process whose chain of parents reaches `root` (read from /proc/PID/stat, which
// anyone may read, also of processes that are not dumpable).
std::vector<ProcessEntry> stop_descendants(pid_t root) {
  return stop_members([&](std::vector<ProcessEntry> processes) {
    std::map<pid_t, pid_t> parent_of;
    for (const ProcessEntry &process : processes) parent_of[process.pid] = process.parent;
    std::vector<ProcessEntry> members;
    for (ProcessEntry &process : processes) {
      pid_t up = process.parent;
      for (std::size_t depth = 0; up > 1 && up != root && depth < processes.size(); ++depth) {
        const auto next = parent_of.find(up);
        up = next == parent_of.end() ? 0 : next->second;
      }
      if (up == root) members.push_back(std::move(process));
    }
    return members;
  });
}

LeftoverProcesses named(const std::vector<ProcessEntry> &processes) {
  LeftoverProcesses leftovers;
  leftovers.count = processes.size();
  for (const ProcessEntry &process : processes)
    if (leftovers.names.size() < kLeftoverNamesKept) leftovers.names.push_back(process.name);
  return leftovers;
}

void reap(pid_t pid) {
  while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

void on_child(int) {}

}  // namespace

const char *containment_name(Containment containment) {
  return containment == Containment::pid_namespace ? "pid_namespace" : "subreaper";
}

Containment contain_children() {
  // A privileged caller makes the PID namespace alone, and so keeps its right to read the
  // memory of processes that are not dumpable (the figures read from a stopped worker).
  if (::unshare(CLONE_NEWPID) == 0) return Containment::pid_namespace;
  const uid_t user = ::geteuid();
  const gid_t group = ::getegid();
  if (::unshare(CLONE_NEWUSER | CLONE_NEWPID) == 0) {
    // The caller's own user and group, mapped to themselves: an unprivileged user may map just
    // those, once the namespace may no longer change its supplementary groups.
    write_text("/proc/self/setgroups", "deny");
    write_text("/proc/self/uid_map", std::to_string(user) + " " + std::to_string(user) + " 1");
    write_text("/proc/self/gid_map", std::to_string(group) + " " + std::to_string(group) + " 1");
    return Containment::pid_namespace;
  }
  ::prctl(PR_SET_CHILD_SUBREAPER, 1);
  return Containment::subreaper;
}

namespace {

// Whether the caller has a child, running or ended.
bool has_children() {
  siginfo_t info{};
  return !(::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) < 0 && errno == ECHILD);
}

[[noreturn]] void run_namespace_init(int query_fd, int answer_fd) {
  // Ends with its parent (outside the namespace), and the namespace with it.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  ::prctl(PR_SET_DUMPABLE, 0);
  // A handler (not the default, which an init ignores) so that SIGCHLD interrupts the wait.
  struct sigaction action {};
  action.sa_handler = on_child;
  ::sigaction(SIGCHLD, &action, nullptr);
  sigset_t blocked, during_wait;
  sigemptyset(&blocked);
  sigaddset(&blocked, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &blocked, &during_wait);
  sigdelset(&during_wait, SIGCHLD);
  for (;;) {
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    pollfd query{query_fd, POLLIN, 0};
    if (::ppoll(&query, 1, nullptr, &during_wait) <= 0) continue;
    char byte = 0;
    if (::read(query_fd, &byte, 1) != 1) ::_exit(0);  // its parent is gone
    while (::waitpid(-1, nullptr, WNOHANG) > 0) {
    }
    const char answer = has_children() ? 'y' : 'n';
    (void)!::write(answer_fd, &answer, 1);
  }
}

}  // namespace

NamespaceInit start_namespace_init() {
  int query[2], answer[2];
  if (::pipe2(query, O_CLOEXEC) != 0) throw std::runtime_error(std::strerror(errno));
  if (::pipe2(answer, O_CLOEXEC) != 0) {
    ::close(query[0]);
    ::close(query[1]);
    throw std::runtime_error(std::strerror(errno));
  }
  const pid_t pid = ::fork();
  if (pid == 0) {
    place_descriptors({query[0], answer[1]}, 3);
    run_namespace_init(3, 4);
  }
  const int saved = errno;
  ::close(query[0]);
  ::close(answer[1]);
  if (pid < 0) {
    ::close(query[1]);
    ::close(answer[0]);
    throw std::runtime_error(std::string("fork: ") + std::strerror(saved));
  }
  return NamespaceInit{pid, query[1], answer[0]};
}

LeftoverProcesses end_namespace(const NamespaceInit &init) {
  // Every process of the namespace descends from its init: the worker's orphans are reparented
  // to it (the worker itself has been reaped). The init knows whether it has any.
  char answer = 'y';
  if (::write(init.query_fd, "?", 1) == 1) (void)!::read(init.answer_fd, &answer, 1);
  const std::vector<ProcessEntry> stopped =
      answer == 'n' ? std::vector<ProcessEntry>() : stop_descendants(init.pid);
  // The init's end kills every process left in its namespace.
  ::kill(init.pid, SIGKILL);
  reap(init.pid);
  ::close(init.query_fd);
  ::close(init.answer_fd);
  return named(stopped);
}

LeftoverProcesses end_reparented_children() {
  if (!has_children()) return {};
  const pid_t self = ::getpid();
  const std::vector<ProcessEntry> stopped = stop_descendants(self);
  for (const ProcessEntry &process : stopped) ::kill(process.pid, SIGKILL);
  // Reap until no child is left; one the readings missed (forked as it was stopped) is killed
  // when it shows up as a child.
  for (int round = 0;; ++round) {
    const pid_t got = ::waitpid(-1, nullptr, WNOHANG);
    if (got > 0) continue;
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) break;  // no child left
    for (const ProcessEntry &process : all_processes())
      if (process.parent == self) ::kill(process.pid, SIGKILL);
    if (round > kMaxRounds) {
      reap(-1);
      round = 0;
    }
    ::usleep(1000);
  }
  return named(stopped);
}

}  // namespace orvel
