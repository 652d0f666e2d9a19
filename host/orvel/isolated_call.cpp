// The child side writes a small stream of events to a pipe as the call proceeds (every report as
// it is made, then the return, or the state at exit when the call never returns); its standard
// output and error go to two more pipes. The parent reads all three until they close, then reaps
// the child and tells from its status and the events how the call ended.
#include "host/orvel/isolated_call.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

#include "challenges/satisfiability/boundary_form.h"
#include "host/heap/orvel_host_heap.h"
#include "host/orvel/assignment_check.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;
using Clock = std::chrono::steady_clock;

// Runs plug-in calls in forked children and works out how each ended. The IsolatedCall constructor
// forks; in the child, run_child prepares the challenge, makes the call and sends events through
// EventWriter. In the parent, handle_poll drains the pipes, parse_events decodes the events into
// outcome_, and take_outcome reaps the child and picks the CallEnd. run_isolated drives one call
// and run_isolated_batch several, both polling until finished() is true before they take the
// outcome. Writer and reader must agree on the order and width of the fields.
enum EventKind : uint8_t { kReport = 1, kReturned = 2, kExiting = 3, kSetupFailed = 4 };
enum Verdict : uint8_t { kSatisfies = 0, kUnsatisfied = 1, kWrongLength = 2 };

constexpr std::size_t kEventHeader = 9;  // kind, then the payload size as 8 bytes
constexpr std::size_t kStdoutKept = 64 * 1024;
// The tail is cut back to this size only once it passes twice as much, so up to 8 KiB may be kept.
constexpr std::size_t kStderrKept = 4 * 1024;
constexpr int kSetupFailedStatus = 70;

// --- the child ------------------------------------------------------------------------------

// What the child's exit handlers need; set once before the call.
struct ChildState {
  int events_fd = -1;
  const Plugin *plugin = nullptr;
  // The fuel at the start of the call, read back from the plug-in after any setting.
  int64_t budget = 0;
  bool call_started = false;
  bool returned = false;
  Clock::time_point call_start;
  // Time spent checking and sending reports, which is taken off the plug-in's own time.
  double callback_seconds = 0;
};
// Global because send_state_at_exit takes no arguments. After the fork each child fills its own
// copy.
ChildState child;

void write_all(int fd, const void *data, std::size_t size) {
  const char *bytes = static_cast<const char *>(data);
  while (size > 0) {
    // A write may take only part of the data, so the loop goes on from where it stopped.
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0) {
      if (errno == EINTR) continue;
      return;  // the parent is gone; nobody is left to tell
    }
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
}

class EventWriter {
 public:
  // Reserves the header: the kind, then eight bytes that send() fills once the size is known.
  explicit EventWriter(EventKind kind) { payload_.push_back(static_cast<char>(kind)); payload_.append(8, '\0'); }
  template <class T>
  EventWriter &put(const T &value) {
    // Copies the value's raw bytes, so the type passed here fixes the width that EventReader must
    // ask for.
    payload_.append(reinterpret_cast<const char *>(&value), sizeof value);
    return *this;
  }
  EventWriter &put_bytes(const void *data, std::size_t size) {
    put<uint64_t>(size);
    payload_.append(static_cast<const char *>(data), size);
    return *this;
  }
  void send() {
    // The size leaves out the header. A report without its assignment has 8 + 1 + 8 + 8 + 8 = 33
    // bytes, which makes 42 on the pipe.
    uint64_t size = payload_.size() - kEventHeader;
    std::memcpy(payload_.data() + 1, &size, 8);
    write_all(child.events_fd, payload_.data(), payload_.size());
  }

 private:
  std::string payload_;
};

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// read_globals takes these six values in this same order; change both together.
void put_globals(EventWriter &event) {
  const MeteringGlobals globals = child.plugin->globals();
  event.put(globals.fuel_remaining).put(globals.runtime_signature).put(globals.total_memory_usage)
      .put(globals.curr_memory_usage).put(globals.max_memory_usage).put(child.budget);
}

// Runs when the process ends inside the call: fuel exhaustion calls exit(), the host heap's
// allocation-failed handler calls this hook before it ends the process.
void send_state_at_exit() {
  // An exit before the call starts or after it has returned sends no state.
  if (!child.call_started || child.returned) return;
  child.returned = true;  // once only: the heap hook and then the exit handler
  EventWriter event(kExiting);
  put_globals(event);
  event.put(seconds_since(child.call_start) - child.callback_seconds).send();
}

// Checks the reported assignment in the child, so the parent gets a verdict and needs the bytes
// themselves only when they are to be kept.
void send_report(const sat::Challenge &challenge, const DrovaneSolution &solution, uint64_t number, bool keep) {
  const Clock::time_point start = Clock::now();
  const std::span<const uint8_t> assignment(solution.assignment, solution.length);
  Verdict verdict = kSatisfies;
  uint64_t clause = 0;
  // The length is compared first, so the clause check runs only on an assignment with one entry
  // per variable.
  if (solution.length != challenge.variable_count) {
    verdict = kWrongLength;
  } else if (std::optional<uint64_t> unsatisfied = first_unsatisfied_clause(challenge, assignment)) {
    verdict = kUnsatisfied;
    clause = *unsatisfied;
  }
  EventWriter event(kReport);
  event.put(number).put(static_cast<uint8_t>(verdict)).put(clause).put<uint64_t>(solution.length);
  if (keep)
    event.put_bytes(solution.assignment, solution.length);
  else
    event.put_bytes(nullptr, 0);
  event.send();
  // Covers the wait for a full pipe as well as the check, so a slow parent does not count as
  // plug-in time.
  child.callback_seconds += seconds_since(start);
}

[[noreturn]] void run_child(const Plugin &plugin, const CallSettings &settings, const ChallengeSource &source,
                            pid_t parent, int events_fd, int stdout_fd, int stderr_fd) {
  // A child must not outlive orvel (killed by a job runner, say) and go on burning a core.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // If the parent died before prctl took effect, no signal would come. The child then already has
  // another parent, which this comparison notices.
  if (::getppid() != parent) ::_exit(kSetupFailedStatus);
  ::signal(SIGPIPE, SIG_DFL);
  ::dup2(stdout_fd, STDOUT_FILENO);
  ::dup2(stderr_fd, STDERR_FILENO);
  ::close(stdout_fd);
  ::close(stderr_fd);
  child.events_fd = events_fd;
  child.plugin = &plugin;
  if (settings.memory_limit_bytes != 0) {
    // Set before the challenge is built, so that memory counts towards the limit too. The soft and
    // hard limits are equal; 0 in the settings means that none is set.
    const rlimit limit{settings.memory_limit_bytes, settings.memory_limit_bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  try {
    const sat::Challenge &challenge = source();
    const sat::BoundaryChallenge boundary(challenge);
    if (settings.fuel) *plugin.fuel_remaining = *settings.fuel;
    // Read after the optional override, so it holds the real starting fuel in both cases.
    child.budget = *plugin.fuel_remaining;
    host_heap::set_before_exit(send_state_at_exit);
    std::atexit(send_state_at_exit);

    uint64_t reports = 0;
    CallOptions options;
    options.on_report = [&](const DrovaneSolution &solution) {
      // Host code inside the plug-in's call: nothing may unwind from here into the plug-in.
      try {
        // The increment comes first, so reports are numbered from 1, which parse_events relies on
        // to recognise the first one.
        send_report(challenge, solution, ++reports, settings.keep_assignments);
      } catch (...) {
      }
    };
    // The start time is stored before the flag, as the exit hook uses it once the flag is set.
    child.call_start = Clock::now();
    child.call_started = true;
    CallResult result = call_entry_point(plugin, boundary.get(), settings.hyperparameters, options);
    const double seconds = seconds_since(child.call_start) - child.callback_seconds;
    // Set before the event is built, so that an exit from here on does not send a kExiting event
    // as well.
    child.returned = true;
    EventWriter event(kReturned);
    event.put(static_cast<uint8_t>(result.success ? 1 : 0));
    put_globals(event);
    event.put(seconds).put_bytes(result.error_message.data(), result.error_message.size()).send();
  } catch (const std::exception &error) {
    // Keeps the exit hook quiet while the failure is being reported.
    if (child.call_started) child.returned = true;
    std::string message = error.what();
    EventWriter(kSetupFailed).put_bytes(message.data(), message.size()).send();
    std::fflush(stdout);
    ::_exit(kSetupFailedStatus);
  }
  // _exit runs neither the stdio flush nor the exit handlers, so buffered output must be written
  // here to reach the pipes.
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

// --- the parent -----------------------------------------------------------------------------

class EventReader {
 public:
  // Refers to the caller's buffer, which must not be changed while the reader is in use.
  EventReader(const std::string &bytes, std::size_t offset) : bytes_(bytes), pos_(offset) {}
  template <class T>
  T get() {
    T value{};
    if (pos_ + sizeof value > bytes_.size()) throw std::runtime_error("a garbled event from the child");
    std::memcpy(&value, bytes_.data() + pos_, sizeof value);
    pos_ += sizeof value;
    return value;
  }
  std::string get_bytes() {
    const uint64_t size = get<uint64_t>();
    // get() has kept pos_ within the buffer, so this subtraction cannot wrap, whereas pos_ + size
    // could with a huge size.
    if (size > bytes_.size() - pos_) throw std::runtime_error("a garbled event from the child");
    std::string text = bytes_.substr(pos_, size);
    pos_ += size;
    return text;
  }

 private:
  const std::string &bytes_;
  std::size_t pos_;
};

void read_globals(EventReader &in, CallOutcome &outcome) {
  outcome.globals.fuel_remaining = in.get<int64_t>();
  outcome.globals.runtime_signature = in.get<uint64_t>();
  outcome.globals.total_memory_usage = in.get<int64_t>();
  outcome.globals.curr_memory_usage = in.get<int64_t>();
  outcome.globals.max_memory_usage = in.get<int64_t>();
  outcome.fuel_budget = in.get<int64_t>();
  // Stays unset when neither a return nor an exit event arrives, as after a crash.
  outcome.have_globals = true;
}

// Takes the last such line: "Runtime signature: 42" goes from 4 to 4 * 10 + 2 = 42. Without a
// digit right after the prefix there is no value. Only the kept start of the output is searched.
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

// The -1 marks the pipe as closed for add_poll_fds and finished().
void close_fd(int &fd) {
  if (fd >= 0) ::close(fd);
  fd = -1;
}

}  // namespace

const char *call_end_name(CallEnd end) {
  switch (end) {
    case CallEnd::returned: return "returned";
    case CallEnd::fuel_exhausted: return "fuel_exhausted";
    case CallEnd::out_of_memory: return "out_of_memory";
    case CallEnd::crashed: return "crashed";
    case CallEnd::timed_out: return "timed_out";
    case CallEnd::exited: return "exited";
    case CallEnd::setup_failed: return "setup_failed";
  }
  return "unknown";
}

IsolatedCall::IsolatedCall(const Plugin &plugin, const CallSettings &settings, const ChallengeSource &source)
    : settings_(settings) {
  int events[2], out[2], err[2];
  if (::pipe2(events, O_CLOEXEC) != 0) throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  if (::pipe2(out, O_CLOEXEC) != 0) {
    ::close(events[0]), ::close(events[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  if (::pipe2(err, O_CLOEXEC) != 0) {
    ::close(events[0]), ::close(events[1]), ::close(out[0]), ::close(out[1]);
    throw std::runtime_error(std::string("pipe: ") + std::strerror(errno));
  }
  // Whatever the parent has buffered must not be written twice.
  std::fflush(nullptr);
  // Taken before the fork, so the child's preparation counts towards the timeout and the wall
  // time.
  start_ = Clock::now();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ < 0) {
    // Saved because the close calls may change errno.
    const int error = errno;
    for (int fd : {events[0], events[1], out[0], out[1], err[0], err[1]}) ::close(fd);
    throw std::runtime_error(std::string("fork: ") + std::strerror(error));
  }
  if (pid_ == 0) {
    ::close(events[0]), ::close(out[0]), ::close(err[0]);
    run_child(plugin, settings, source, parent, events[1], out[1], err[1]);
  }
  ::close(events[1]), ::close(out[1]), ::close(err[1]);
  // The parent's write ends are closed by now. If they stayed open, read would never report the
  // end and finished() would never become true.
  events_fd_ = events[0];
  stdout_fd_ = out[0];
  stderr_fd_ = err[0];
}

// Covers a call dropped early, as when the poll loop throws: the child is killed and waited for,
// so neither a running process nor a zombie is left.
IsolatedCall::~IsolatedCall() {
  close_fd(events_fd_);
  close_fd(stdout_fd_);
  close_fd(stderr_fd_);
  if (!reaped_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    reap(true);
  }
}

// Returns how many entries it added, so that a batch can find each call's part of the shared
// array.
std::size_t IsolatedCall::add_poll_fds(std::vector<pollfd> &fds) const {
  std::size_t added = 0;
  for (int fd : {events_fd_, stdout_fd_, stderr_fd_}) {
    if (fd < 0) continue;
    fds.push_back(pollfd{fd, POLLIN, 0});
    ++added;
  }
  return added;
}

// Does one read per poll result. The descriptor is passed by reference, so at the end of the
// stream or on an error the member itself becomes -1.
void IsolatedCall::read_from(int &fd, std::string &sink, std::size_t keep, bool keep_tail, bool forward) {
  char buffer[1 << 16];
  const ssize_t got = ::read(fd, buffer, sizeof buffer);
  if (got < 0) {
    if (errno == EINTR || errno == EAGAIN) return;
    close_fd(fd);
    return;
  }
  if (got == 0) {
    close_fd(fd);
    return;
  }
  const std::size_t size = static_cast<std::size_t>(got);
  if (forward) {
    // Forwarded output is not stored, so the stderr tail stays empty in this mode.
    write_all(STDERR_FILENO, buffer, size);
    return;
  }
  if (!keep_tail) {
    // Data beyond the limit is still read and dropped; otherwise the child would block on a full
    // pipe.
    if (sink.size() < keep) sink.append(buffer, std::min(size, keep - sink.size()));
    return;
  }
  sink.append(buffer, size);
  // Trimming only past twice the size saves moving the text on each read: with 4096 kept, 8193
  // bytes are cut to the last 4096.
  if (sink.size() > 2 * keep) sink.erase(0, sink.size() - keep);
}

void IsolatedCall::handle_poll(const pollfd *fds, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    // A hang-up needs a read too, since that is what finds the end and closes the descriptor.
    if ((fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0) continue;
    if (fds[i].fd == events_fd_) {
      // No limit here, as dropping bytes would break the framing of the events after them.
      read_from(events_fd_, events_, SIZE_MAX, false, false);
      parse_events();
    } else if (fds[i].fd == stdout_fd_) {
      read_from(stdout_fd_, outcome_.child_stdout, kStdoutKept, false, false);
    } else if (fds[i].fd == stderr_fd_) {
      read_from(stderr_fd_, outcome_.child_stderr_tail, kStderrKept, true, settings_.forward_stderr);
    }
  }
}

// Decodes each complete event in the buffer. A read can end in the middle of one, so a partial
// header or payload waits for the next call.
void IsolatedCall::parse_events() {
  for (;;) {
    if (events_.size() - events_parsed_ < kEventHeader) break;
    uint64_t size = 0;
    std::memcpy(&size, events_.data() + events_parsed_ + 1, 8);
    if (events_.size() - events_parsed_ - kEventHeader < size) break;
    const auto kind = static_cast<EventKind>(events_[events_parsed_]);
    EventReader in(events_, events_parsed_ + kEventHeader);
    switch (kind) {
      case kReport: {
        const uint64_t number = in.get<uint64_t>();
        const auto verdict = static_cast<Verdict>(in.get<uint8_t>());
        const uint64_t clause = in.get<uint64_t>();
        const uint64_t length = in.get<uint64_t>();
        std::string bytes = in.get_bytes();
        outcome_.reports = number;
        outcome_.last_report_satisfies = verdict == kSatisfies;
        // Only the first faulty report is recorded, while the count and last_report_satisfies
        // follow the latest.
        if (!outcome_.faulty_report) {
          if (verdict == kWrongLength) {
            outcome_.faulty_report = number;
            // A wrong length is a fault in any report, but an unsatisfied clause only from the
            // second one on.
            outcome_.fault = "it has " + std::to_string(length) + " entries, not one per variable";
          } else if (verdict == kUnsatisfied && number > 1) {
            outcome_.faulty_report = number;
            // Messages count clauses from 1 and faulty_clause from 0: index 0 is shown as clause
            // 1.
            outcome_.fault = "it leaves clause " + std::to_string(clause + 1) + " unsatisfied";
            outcome_.faulty_clause = clause;
          }
        }
        if (settings_.keep_assignments) outcome_.last_assignment.assign(bytes.begin(), bytes.end());
        break;
      }
      case kReturned:
        outcome_.entry_point_success = in.get<uint8_t>() == 1;
        read_globals(in, outcome_);
        outcome_.plugin_seconds = in.get<double>();
        outcome_.message = in.get_bytes();
        returned_ = true;
        break;
      case kExiting:
        read_globals(in, outcome_);
        outcome_.plugin_seconds = in.get<double>();
        exiting_seen_ = true;
        break;
      case kSetupFailed:
        outcome_.message = in.get_bytes();
        outcome_.end = CallEnd::setup_failed;
        break;
    }
    events_parsed_ += kEventHeader + size;
  }
  // Keep only what is not parsed yet: a long batch of big reports must not pile up.
  if (events_parsed_ > (1 << 20)) {
    events_.erase(0, events_parsed_);
    events_parsed_ = 0;
  }
}

// Kills the child once its time is up. Returns the milliseconds left for poll, or -1 when there is
// no deadline to wait for.
int IsolatedCall::enforce_deadline() {
  if (settings_.timeout_seconds <= 0 || reaped_ || killed_for_time_) return -1;
  const double left = settings_.timeout_seconds - seconds_since(start_);
  // The extra millisecond rounds up: 0.0004 s left gives 1, not 0, which would make poll return at
  // once and the loop spin.
  if (left > 0) return static_cast<int>(left * 1000) + 1;
  ::kill(pid_, SIGKILL);
  killed_for_time_ = true;
  return -1;
}

void IsolatedCall::reap(bool block) {
  if (reaped_) return;
  int status = 0;
  pid_t got;
  do {
    got = ::waitpid(pid_, &status, block ? 0 : WNOHANG);
  } while (got < 0 && errno == EINTR);
  // Without blocking, 0 means that the child is still running.
  if (got == 0) return;
  // Set even when waitpid failed, so the process id is not waited for or signalled again.
  reaped_ = true;
  outcome_.wall_seconds = seconds_since(start_);
  if (got < 0) return;
  if (WIFEXITED(status)) outcome_.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) outcome_.signal = WTERMSIG(status);
}

// Requires all three pipes to be closed first, so output still in them is read before the outcome
// is taken.
bool IsolatedCall::finished() {
  if (events_fd_ >= 0 || stdout_fd_ >= 0 || stderr_fd_ >= 0) return false;
  // Every pipe is closed, so the child is ending; it may still hold the timeout's kill pending.
  reap(false);
  return reaped_;
}

// Moves the outcome out, so call it once. The order of the tests matters: a setup failure stands,
// and a call whose return event arrived counts as returned even if the deadline then killed the
// child. Only after that do the signal and the exit status decide.
CallOutcome IsolatedCall::take_outcome() {
  reap(true);
  CallOutcome outcome = std::move(outcome_);
  outcome.printed_signature = find_signature_line(outcome.child_stdout);
  if (outcome.end == CallEnd::setup_failed) {
    // As reported by the child.
  } else if (killed_for_time_ && !returned_) {
    outcome.end = CallEnd::timed_out;
  } else if (returned_) {
    outcome.end = CallEnd::returned;
  } else if (outcome.signal != 0) {
    outcome.end = CallEnd::crashed;
  } else if (outcome.exit_status == kFuelExhaustedStatus) {
    outcome.end = CallEnd::fuel_exhausted;
  } else if (outcome.exit_status == host_heap::kAllocationFailedStatus) {
    outcome.end = CallEnd::out_of_memory;
  } else {
    outcome.end = CallEnd::exited;
  }
  return outcome;
}

CallOutcome run_isolated(const Plugin &plugin, const CallSettings &settings, const ChallengeSource &source) {
  IsolatedCall call(plugin, settings, source);
  std::vector<pollfd> fds;
  while (!call.finished()) {
    fds.clear();
    call.add_poll_fds(fds);
    int wait = call.enforce_deadline();
    // With the pipes closed but the child not yet reaped, poll has nothing to wake it, so it
    // sleeps at most 10 ms before finished() tries again.
    if (fds.empty()) wait = wait < 0 ? 10 : std::min(wait, 10);
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    if (ready > 0) call.handle_poll(fds.data(), fds.size());
  }
  return call.take_outcome();
}

// Keeps up to `parallel` calls running, with 0 taken as 1. Results are handed over as calls end,
// which need not be in index order.
void run_isolated_batch(std::size_t count, unsigned parallel,
                        const std::function<std::unique_ptr<IsolatedCall>(std::size_t)> &start,
                        const std::function<void(std::size_t, CallOutcome &&)> &finished,
                        const std::function<void()> &tick) {
  struct Running {
    std::size_t index;
    std::unique_ptr<IsolatedCall> call;
  };
  std::vector<Running> running;
  std::size_t next = 0;
  std::vector<pollfd> fds;
  std::vector<std::size_t> slice;
  while (next < count || !running.empty()) {
    while (next < count && running.size() < std::max(parallel, 1u)) {
      running.push_back(Running{next, start(next)});
      ++next;
    }
    fds.clear();
    slice.clear();
    // At most 200 ms per round, so tick still runs while the children are silent.
    int wait = 200;
    for (Running &r : running) {
      slice.push_back(r.call->add_poll_fds(fds));
      const int left = r.call->enforce_deadline();
      if (left >= 0) wait = std::min(wait, left);
    }
    if (fds.empty()) wait = std::min(wait, 10);
    const int ready = ::poll(fds.data(), fds.size(), wait);
    if (ready < 0 && errno != EINTR) throw std::runtime_error(std::string("poll: ") + std::strerror(errno));
    // Each call's entries follow those of the calls before it: slices of 3, 1 and 3 start at 0, 3
    // and 4. So `running` must not change between filling fds and this loop.
    std::size_t offset = 0;
    for (std::size_t i = 0; i < running.size(); ++i) {
      if (ready > 0) running[i].call->handle_poll(fds.data() + offset, slice[i]);
      offset += slice[i];
    }
    for (std::size_t i = 0; i < running.size();) {
      if (running[i].call->finished()) {
        finished(running[i].index, running[i].call->take_outcome());
        // The next call moves into position i, so i advances only when nothing is erased.
        running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    if (tick) tick();
  }
}

}  // namespace orvel
