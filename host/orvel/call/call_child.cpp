// The child's half of a call: it forwards every report as the plug-in made it, then the return
// (or the state at exit when the call never returns), as events on a pipe, and runs with its
// standard output and error on two more pipes. It decides nothing: the parent
// (isolated_call.cpp) checks the reports and tells how the call ended.
#include "host/orvel/call/call_child.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <stdexcept>

#include "challenges/satisfiability/boundary_form.h"
#include "host/heap/orvel_host_heap.h"
#include "host/orvel/call/call_events.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;
namespace ev = call_events;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// What the child's report callback and exit handlers need; set once before the call. Nothing
// here allocates after the call has started.
struct ChildState {
  const Plugin *plugin = nullptr;
  uint64_t variable_count = 0;
  std::atomic<bool> call_started{false};
  std::atomic<bool> ended{false};  // the return or the state at exit has been sent
  Clock::time_point call_start;
  std::atomic<int64_t> callback_nanoseconds{0};
  std::mutex send_mutex;  // a plug-in may report from several threads
};
ChildState child;

ev::GlobalsRecord read_globals() {
  const MeteringGlobals g = child.plugin->globals();
  return ev::GlobalsRecord{g.fuel_remaining, g.runtime_signature, g.total_memory_usage,
                           g.curr_memory_usage, g.max_memory_usage};
}

double plugin_seconds() {
  return seconds_since(child.call_start) -
         static_cast<double>(child.callback_nanoseconds.load()) * 1e-9;
}

void send(const ev::Frame &frame) {
  std::lock_guard<std::mutex> lock(child.send_mutex);
  ev::send_frame(kChildEventsFd, frame);  // a failure means the parent is gone: nobody to tell
}

void send_state_at_exit(bool out_of_memory, uint64_t size, uint64_t align) {
  if (!child.call_started || child.ended.exchange(true)) return;
  ev::ExitingEvent event;
  event.globals = read_globals();
  event.plugin_seconds = plugin_seconds();
  event.out_of_memory = out_of_memory;
  event.failed_size = size;
  event.failed_align = align;
  send(event.encode());
}

// The host heap's failure handler calls this before it ends the process: it may not allocate.
void on_allocation_failed(uint64_t size, uint64_t align) { send_state_at_exit(true, size, align); }
// Fuel exhaustion ends the process with exit().
void on_exit() { send_state_at_exit(false, 0, 0); }

// Host code inside the plug-in's call: forwards the bytes as they are, allocating nothing.
void forward_report(const DrovaneSolution &solution) {
  const Clock::time_point start = Clock::now();
  ev::ReportEvent event;
  event.length = solution.length;
  if (solution.length == child.variable_count && solution.length != 0)
    event.assignment = std::span<const uint8_t>(solution.assignment, solution.length);
  send(event.encode());
  child.callback_nanoseconds +=
      std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
}

// Moves `fd` above every number the child will assign, so that placing the three pipes at 1, 2
// and 3 cannot overwrite one of them.
int lift(int fd) {
  const int lifted = ::fcntl(fd, F_DUPFD, 10);
  ::close(fd);
  return lifted;
}

// Leaves the child with its three pipes only: the parent's other descriptors (the output file,
// the pipes of other calls) are none of the plug-in's business.
void close_other_descriptors() {
#ifdef SYS_close_range
  if (::syscall(SYS_close_range, kChildEventsFd + 1, ~0U, 0) == 0) return;
#endif
  rlimit limit{};
  ::getrlimit(RLIMIT_NOFILE, &limit);
  const int top = limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur > 65536
                      ? 65536
                      : static_cast<int>(limit.rlim_cur);
  for (int fd = kChildEventsFd + 1; fd < top; ++fd) ::close(fd);
}

}  // namespace

void run_call_child(const Plugin &plugin, const CallSettings &settings,
                    const sat::Challenge &challenge, pid_t parent, ChildPipeEnds pipes) {
  // A child must not outlive orvel (killed by a job runner, say) and go on burning a core.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kSetupFailedStatus);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  const int events_fd = lift(pipes.events);
  const int stdout_fd = lift(pipes.standard_output);
  const int stderr_fd = lift(pipes.standard_error);
  ::dup2(stdout_fd, STDOUT_FILENO);
  ::dup2(stderr_fd, STDERR_FILENO);
  ::dup2(events_fd, kChildEventsFd);
  close_other_descriptors();
  child.plugin = &plugin;
  child.variable_count = challenge.variable_count;
  if (settings.memory_limit_bytes != 0) {
    const rlimit limit{settings.memory_limit_bytes, settings.memory_limit_bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  }
  if (settings.cpu_limit_seconds != 0) {
    // SIGXCPU at the soft limit ends the child; the hard limit a second later is the kernel's
    // SIGKILL should the signal be caught. No core file for it.
    const rlimit cpu{settings.cpu_limit_seconds, settings.cpu_limit_seconds + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
  }
  auto fail = [](bool out_of_memory, std::string_view message) {
    if (!child.ended.exchange(true)) send(ev::SetupFailedEvent{out_of_memory, message}.encode());
    std::fflush(stdout);
    ::_exit(kSetupFailedStatus);
  };
  try {
    const sat::BoundaryChallenge boundary(challenge);
    if (settings.fuel) *plugin.fuel_remaining = *settings.fuel;
    host_heap::set_allocation_failed_hook(on_allocation_failed);
    std::atexit(on_exit);

    CallOptions options;
    options.record_reports = false;
    options.on_report = forward_report;
    child.call_start = Clock::now();
    child.call_started = true;
    const CallResult result =
        call_entry_point(plugin, boundary.get(), settings.hyperparameters, options);
    const double seconds = plugin_seconds();
    if (!child.ended.exchange(true)) {
      ev::ReturnedEvent event;
      event.success = result.success;
      event.globals = read_globals();
      event.plugin_seconds = seconds;
      event.message = result.error_message;
      send(event.encode());
    }
  } catch (const std::bad_alloc &) {
    fail(true, "a request for memory was refused while setting up the call");
  } catch (const std::exception &error) {
    fail(false, error.what());
  }
  std::fflush(stdout);
  std::fflush(stderr);
  ::_exit(0);
}

}  // namespace orvel
