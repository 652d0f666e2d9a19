// The parent's half of a call. The child (call_child.cpp) forwards every report as the plug-in
// made it, then the return (or the state at exit when the call never returns), as events on a
// pipe; its standard output and error go to two more pipes. The parent decodes the events within
// bounds, checks each report against its own copy of the clauses, and tells from the child's end
// and the events how the call ended.
//
// The child is the plug-in's process: the plug-in can write to any of its descriptors, fork,
// and end itself any way it likes. So the parent takes no verdict from it, caps what it reads,
// puts the child in a process group of its own (ended as a whole at the deadline and when the
// child ends), and stops waiting for the pipes once the child has ended or the time is up.
#include "host/orvel/call/isolated_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "challenges/satisfiability/assignment_check.h"
#include "host/orvel/call/call_child.h"
#include "host/orvel/support/contained_process.h"
#include "host/orvel/support/utf8_text.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;
namespace ev = call_events;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kStdoutKept = 64 * 1024;
constexpr std::size_t kStderrKept = 4 * 1024;
// What is still read from a pipe after the child has ended: its last events are all in the pipe
// by then, while a grandchild that escaped the group could write for ever.
constexpr std::size_t kDrainLimit = 16 << 20;
// What is read of the supervisor's report (a few lines).
constexpr std::size_t kReportLimit = 64 * 1024;
// How long the supervisor has to end the worker and its leftovers once orvel asks it to; then
// the supervisor's group is killed.
constexpr double kStopGraceSeconds = 5;
// The kernel ends a child at its processor-time limit by the time it counts at its ticks, while
// the time it reports once the child has ended is the measured one: on a loaded machine that can
// be several per cent less (0.93 s at a limit of 1 s). A child ended by a signal counts as having
// used up its limit from this share of it on.
constexpr double kCpuLimitShare = 0.8;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

std::optional<uint64_t> find_signature_line(const std::string &text) {
  static constexpr std::string_view kPrefix = "Runtime signature: ";
  const std::size_t at = text.rfind(kPrefix);
  if (at == std::string::npos) return std::nullopt;
  std::size_t pos = at + kPrefix.size();
  if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
  uint64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    value = value * 10 + static_cast<uint64_t>(text[pos] - '0');
  return value;
}

void close_fd(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

// Keeps the last `keep` bytes of what arrives.
void keep_tail(std::string &sink, const char *data, std::size_t size, std::size_t keep) {
  sink.append(data, size);
  if (sink.size() > 2 * keep) sink.erase(0, sink.size() - keep);
}

void write_all(int fd, const char *data, std::size_t size) {
  while (size > 0) {
    const ssize_t written = ::write(fd, data, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;  // orvel's own standard error is gone; the tail is still kept
    data += written;
    size -= static_cast<std::size_t>(written);
  }
}

// Read and write ends of events, stdout, stderr (from the worker), stop (to the supervisor) and
// report (from the supervisor).
struct Pipes {
  int fds[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
  Pipes() {
    for (int i = 0; i < 5; ++i)
      if (::pipe2(fds + 2 * i, O_CLOEXEC) != 0) {
        const std::string why = std::strerror(errno);
        close_all();
        throw CallStartError("cannot start the call: pipe: " + why);
      }
  }
  void close_all() {
    for (int &fd : fds) close_fd(fd);
  }
};

}  // namespace

IsolatedCall::IsolatedCall(const PluginFile &plugin, const CallSettings &settings,
                           std::shared_ptr<const sat::Challenge> challenge)
    : settings_(settings), challenge_(std::move(challenge)), decoder_(challenge_->variable_count) {
  // Nobody without the right to trace any process (the plug-in's processes) may read or write
  // orvel's memory or descriptors through /proc; the call's processes inherit it.
  ::prctl(PR_SET_DUMPABLE, 0);
  outcome_.fuel_budget = settings.fuel.value_or(plugin.initial_fuel());
  CallSettings child_settings = settings;
  child_settings.fuel = outcome_.fuel_budget;
  Pipes pipes;
  start_ = Clock::now();
  const pid_t parent = ::getpid();
  const sat::Challenge &instance = *challenge_;
  try {
    child_ = std::make_unique<ChildProcess>(
        [&] {
          run_call_child(
              plugin, child_settings, instance, parent,
              ChildPipeEnds{pipes.fds[1], pipes.fds[3], pipes.fds[5], pipes.fds[6], pipes.fds[9]});
        },
        true);
  } catch (const std::runtime_error &error) {
    pipes.close_all();
    throw CallStartError(std::string("cannot start the call: ") + error.what());
  }
  for (int end : {1, 3, 5, 6, 9}) close_fd(pipes.fds[end]);
  events_fd_ = pipes.fds[0];
  stdout_fd_ = pipes.fds[2];
  stderr_fd_ = pipes.fds[4];
  stop_fd_ = pipes.fds[7];
  report_fd_ = pipes.fds[8];
  for (int fd : {events_fd_, stdout_fd_, stderr_fd_, report_fd_})
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
}

IsolatedCall::~IsolatedCall() {
  close_pipes();
  close_fd(stop_fd_);
  close_fd(report_fd_);
  // The child process object kills the group and reaps a child still running.
}

void IsolatedCall::close_pipes() {
  close_fd(events_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
}

std::size_t IsolatedCall::add_poll_fds(std::vector<pollfd> &fds) const {
  std::size_t added = 0;
  for (int fd : {events_fd_, stdout_fd_, stderr_fd_, child_->end() ? -1 : child_->exit_fd()}) {
    if (fd < 0) continue;
    fds.push_back(pollfd{fd, POLLIN, 0});
    ++added;
  }
  return added;
}

void IsolatedCall::read_pipe(int &fd, bool drain) {
  char buffer[1 << 16];
  std::size_t total = 0;
  // A few reads per wake-up keep one flooding child from starving the others; a drain reads on
  // to the end of what is there.
  for (int reads = 0; fd >= 0 && (drain ? total < kDrainLimit : reads < 4); ++reads) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) {
      if (drain) close_fd(fd);
      return;
    }
    if (got <= 0) {
      close_fd(fd);
      return;
    }
    const std::size_t size = static_cast<std::size_t>(got);
    total += size;
    if (&fd == &events_fd_) {
      decoder_.feed(buffer, size);
      take_events();
    } else if (&fd == &stdout_fd_) {
      keep_tail(outcome_.child_stdout, buffer, size, kStdoutKept);
    } else if (settings_.forward_stderr) {
      write_all(STDERR_FILENO, buffer, size);
    } else {
      keep_tail(outcome_.child_stderr_tail, buffer, size, kStderrKept);
    }
  }
  if (drain) close_fd(fd);
}

void IsolatedCall::handle_poll(const pollfd *fds, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (fds[i].fd == events_fd_)
      read_pipe(events_fd_, false);
    else if (fds[i].fd == stdout_fd_)
      read_pipe(stdout_fd_, false);
    else if (fds[i].fd == stderr_fd_)
      read_pipe(stderr_fd_, false);
  }
}

void IsolatedCall::garbled(const std::string &reason) {
  if (garbled_) return;
  garbled_ = reason;
  // Nothing the process says from here on can be read; it is ended at once.
  stop_and_close();
}

void IsolatedCall::check_report(const ev::ReportEvent &report) {
  const uint64_t number = ++outcome_.reports;
  const uint64_t n = challenge_->variable_count;
  auto fault = [&](std::string text, std::optional<uint64_t> clause = std::nullopt) {
    // Report 1 is the baseline and need not satisfy; its length and entries must still be right.
    if (outcome_.faulty_report) return;
    outcome_.faulty_report = number;
    outcome_.fault = std::move(text);
    outcome_.faulty_clause = clause;
  };
  outcome_.last_report_satisfies = false;
  if (report.length != n) {
    fault("it has " + std::to_string(report.length) + " entries, not one per variable");
    return;
  }
  if (report.assignment.size() != n)
    return garbled("a report of " + std::to_string(n) + " entries came without them");
  for (uint64_t v = 0; v < n; ++v)
    if (report.assignment[v] > 1) {
      fault("entry " + std::to_string(v + 1) + " is " + std::to_string(report.assignment[v]) +
            ", not 0 or 1");
      return;
    }
  const std::optional<uint64_t> unsatisfied =
      first_unsatisfied_clause(*challenge_, report.assignment);
  outcome_.last_report_satisfies = !unsatisfied;
  if (unsatisfied && number > 1)
    fault("it leaves clause " + std::to_string(*unsatisfied + 1) + " unsatisfied", unsatisfied);
  if (settings_.keep_assignments)
    outcome_.last_assignment.assign(report.assignment.begin(), report.assignment.end());
}

void IsolatedCall::take_events() {
  for (;;) {
    ev::Event event = decoder_.next();
    if (std::holds_alternative<std::monostate>(event)) return;
    if (const auto *bad = std::get_if<ev::GarbledEvent>(&event)) return garbled(bad->reason);
    if (terminal_event_) return garbled("an event after the call had ended");
    if (const auto *report = std::get_if<ev::ReportEvent>(&event)) {
      check_report(*report);
    } else if (const auto *returned = std::get_if<ev::ReturnedEvent>(&event)) {
      terminal_event_ = returned_ = true;
      outcome_.entry_point_success = returned->success;
      const ev::GlobalsRecord &g = returned->globals;
      outcome_.globals = {g.fuel_remaining, g.runtime_signature, g.total_memory_usage,
                          g.curr_memory_usage, g.max_memory_usage};
      outcome_.have_globals = true;
      outcome_.plugin_seconds = returned->plugin_seconds;
      outcome_.message = escape_invalid_utf8(returned->message);
    } else if (const auto *exiting = std::get_if<ev::ExitingEvent>(&event)) {
      terminal_event_ = true;
      const ev::GlobalsRecord &g = exiting->globals;
      outcome_.globals = {g.fuel_remaining, g.runtime_signature, g.total_memory_usage,
                          g.curr_memory_usage, g.max_memory_usage};
      outcome_.have_globals = true;
      outcome_.plugin_seconds = exiting->plugin_seconds;
      exit_out_of_memory_ = exiting->out_of_memory;
      if (exiting->out_of_memory) outcome_.failed_request_size = exiting->failed_size;
    } else if (const auto *failed = std::get_if<ev::SetupFailedEvent>(&event)) {
      terminal_event_ = true;
      setup_out_of_memory_ = failed->out_of_memory;
      outcome_.message = escape_invalid_utf8(failed->message);
      outcome_.end = CallEnd::setup_failed;
    }
    if (garbled_) return;
  }
}

void IsolatedCall::stop_and_close() {
  // Closing the stop pipe asks the supervisor to kill the worker and end what it left; the
  // worker's pipes are no longer read.
  if (stop_fd_ >= 0) stop_requested_ = Clock::now();
  close_fd(stop_fd_);
  close_pipes();
}

int IsolatedCall::enforce_deadline() {
  if (child_->end()) return -1;
  if (stop_requested_) {
    // A supervisor that does not end in time is killed with its group (the namespace's init
    // with it, which ends the namespace).
    const double left = kStopGraceSeconds - seconds_since(*stop_requested_);
    if (left > 0) return static_cast<int>(left * 1000) + 1;
    child_->kill(SIGKILL);
    return -1;
  }
  if (settings_.timeout_seconds <= 0 || killed_for_time_) return -1;
  const double left = settings_.timeout_seconds - seconds_since(start_);
  if (left > 0) return static_cast<int>(left * 1000) + 1;
  killed_for_time_ = true;
  stop_and_close();
  return static_cast<int>(kStopGraceSeconds * 1000) + 1;
}

void IsolatedCall::interrupt() {
  interrupted_ = true;
  stop_and_close();
}

void IsolatedCall::read_report() {
  std::string text;
  char buffer[4096];
  while (report_fd_ >= 0 && text.size() < kReportLimit) {
    const ssize_t got = ::read(report_fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
  }
  close_fd(report_fd_);
  const ContainmentReport report = ContainmentReport::parse(text);
  outcome_.containment = report.containment;
  outcome_.leftovers = report.leftovers;
  // The fuel it had settled when the timeout ended it (read from its memory where orvel may);
  // a batch counts it as at least what was spent.
  if (killed_for_time_) outcome_.fuel_remaining_at_kill = report.value_at_stop;
}

bool IsolatedCall::finished() {
  if (!child_->end()) {
    if (!child_->try_reap()) return false;
    outcome_.wall_seconds = seconds_since(start_);
    // Whatever the worker wrote is in the pipes now, and its supervisor has ended every process
    // it left; the group is ended all the same and the pipes read to their present end.
    child_->kill(SIGKILL);
    read_pipe(events_fd_, true);
    read_pipe(stdout_fd_, true);
    read_pipe(stderr_fd_, true);
    read_report();
  }
  close_pipes();
  return true;
}

CallOutcome IsolatedCall::take_outcome() {
  const ChildEnd end = child_->wait();
  if (outcome_.wall_seconds == 0) outcome_.wall_seconds = seconds_since(start_);
  close_pipes();
  CallOutcome outcome = std::move(outcome_);
  outcome.exit_status = end.signalled ? -1 : end.code;
  outcome.signal = end.signalled ? end.code : 0;
  outcome.printed_signature = find_signature_line(outcome.child_stdout);
  outcome.child_stderr_tail = escape_invalid_utf8(outcome.child_stderr_tail);
  outcome.usage = end.usage;
  // Every class below rests on what orvel knows itself: its own deadline and interruption, the
  // kernel's count of processor time, the events it decoded, the exit status. What the plug-in
  // can fake from inside (a signal it raises, a status it exits with) proves nothing alone.
  outcome.cpu_limit_reached =
      settings_.cpu_limit_seconds != 0 && end.signalled &&
      end.usage.cpu_seconds >= kCpuLimitShare * static_cast<double>(settings_.cpu_limit_seconds);
  // The plug-in ends the process with status 87 when its fuel runs out, and only then: the
  // fuel it forwarded at the exit is below zero.
  const bool fuel_ran_out = end.exited_with(kFuelExhaustedStatus) && outcome.have_globals &&
                            outcome.globals.fuel_remaining < 0;
  if (interrupted_) {
    outcome.end = CallEnd::interrupted;
  } else if (garbled_) {
    outcome.end = CallEnd::garbled_events;
    outcome.message = escape_invalid_utf8(*garbled_);
  } else if ((killed_for_time_ || outcome.cpu_limit_reached) && !returned_) {
    outcome.end = CallEnd::timed_out;
  } else if (returned_) {
    outcome.end = CallEnd::returned;
  } else if (outcome.end == CallEnd::setup_failed) {
    if (setup_out_of_memory_) outcome.end = CallEnd::out_of_memory;
  } else if (exit_out_of_memory_) {
    // The host heap's handler said so before it ended the process (an exit with its status
    // alone is any exit).
    outcome.end = CallEnd::out_of_memory;
  } else if (end.signalled) {
    outcome.end = end.code == SIGKILL ? CallEnd::killed : CallEnd::crashed;
  } else if (fuel_ran_out) {
    outcome.end = CallEnd::fuel_exhausted;
  } else {
    outcome.end = CallEnd::exited;
  }
  return outcome;
}

CallOutcome run_isolated(const PluginFile &plugin, const CallSettings &settings,
                         std::shared_ptr<const sat::Challenge> challenge) {
  IsolatedCall call(plugin, settings, std::move(challenge));
  std::vector<pollfd> fds;
  while (!call.finished()) {
    fds.clear();
    call.add_poll_fds(fds);
    int wait = call.enforce_deadline();
    if (call.needs_frequent_polls() || fds.empty()) wait = wait < 0 ? 10 : std::min(wait, 10);
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno != EINTR)
      throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    if (ready > 0) call.handle_poll(fds.data(), fds.size());
  }
  return call.take_outcome();
}

}  // namespace orvel
