// The child's half of a call: it forwards every report as the plug-in made it, then the return
// (or the state at exit when the call never returns), as events on a pipe, and runs with its
// standard output and error on two more pipes. It decides nothing: the parent
// (isolated_call.cpp) checks the reports and tells how the call ended.
#include "host/orvel/call/call_child.h"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

#include "challenges/satisfiability/boundary_form.h"
#include "host/heap/orvel_host_heap.h"
#include "host/loader/plugin_loader.h"
#include "host/orvel/call/call_events.h"
#include "host/orvel/support/call_syscall_filter.h"
#include "host/orvel/support/contained_process.h"
#include "host/orvel/support/descriptor_layout.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ORVEL_ADDRESS_SANITIZER 1
#endif
#endif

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

// The supervisor's descriptors: the worker's three pipes and the plug-in's file, then its own.
constexpr int kStdoutFd = 4, kStderrFd = 5, kPluginFd = 6, kStopFd = 7, kReportFd = 8;
// The worker's: the plug-in's file, until it is loaded.
constexpr int kWorkerPluginFd = 4;

// __fuel_remaining as the worker's memory holds it: the plug-in's file is mapped from its
// lowest address on, found in /proc/PID/maps by device and inode. Reading needs the right to
// trace the worker, which only a privileged orvel has (the worker is not dumpable).
std::optional<int64_t> read_fuel(pid_t worker, const PluginFile &plugin) {
  FILE *maps = std::fopen(("/proc/" + std::to_string(worker) + "/maps").c_str(), "re");
  if (maps == nullptr) return std::nullopt;
  uint64_t lowest = UINT64_MAX;
  char line[4096];
  while (std::fgets(line, sizeof line, maps) != nullptr) {
    unsigned long long start = 0, end = 0, offset = 0, inode = 0;
    unsigned major = 0, minor = 0;
    if (std::sscanf(line, "%llx-%llx %*s %llx %x:%x %llu", &start, &end, &offset, &major, &minor,
                    &inode) != 6)
      continue;
    if (inode == plugin.inode() && makedev(major, minor) == plugin.device())
      lowest = std::min<uint64_t>(lowest, start);
  }
  std::fclose(maps);
  if (lowest == UINT64_MAX) return std::nullopt;
  int64_t remaining = 0;
  iovec local{&remaining, sizeof remaining};
  iovec remote{reinterpret_cast<void *>(lowest + plugin.fuel_offset()), sizeof remaining};
  if (::process_vm_readv(worker, &local, 1, &remote, 1, 0) !=
      static_cast<ssize_t>(sizeof remaining))
    return std::nullopt;
  return remaining;
}

[[noreturn]] void fail(bool out_of_memory, std::string_view message) {
  if (!child.ended.exchange(true)) send(ev::SetupFailedEvent{out_of_memory, message}.encode());
  std::fflush(stdout);
  ::_exit(kSetupFailedStatus);
}

[[noreturn]] void run_worker(const PluginFile &plugin_file, const CallSettings &settings,
                             const sat::Challenge &challenge, const SignalTargets &targets) {
  ::dup2(kStdoutFd, STDOUT_FILENO);
  ::dup2(kStderrFd, STDERR_FILENO);
  ::dup2(kPluginFd, kWorkerPluginFd);
  close_descriptors_from(kWorkerPluginFd + 1);  // the pipes of other calls, the output file
  // Pinned (--cores) before any of the plug-in's code runs, its constructors included.
  if (settings.core) {
    cpu_set_t mask;
    CPU_ZERO(&mask);
    CPU_SET(*settings.core, &mask);
    if (::sched_setaffinity(0, sizeof mask, &mask) != 0)
      fail(false, "cannot pin the call to core " + std::to_string(*settings.core) + ": " +
                      std::strerror(errno));
  }
  // The limits, then the walls (which refuse any change of a limit), before any of the
  // plug-in's code runs (its constructors run as it is loaded). A sanitizer's build reserves
  // terabytes of address space for its shadow, so nothing can be mapped under an address-space
  // limit there: it loads the plug-in first (constructors unwalled, in test builds only).
  auto limit_memory = [&] {
    if (settings.memory_limit_bytes == 0) return;
    prepare_thread_storage();
    const rlimit limit{settings.memory_limit_bytes, settings.memory_limit_bytes};
    ::setrlimit(RLIMIT_AS, &limit);
  };
  static Plugin plugin;
  auto load = [&] {
    try {
      plugin = Plugin::load(plugin_descriptor_path(kWorkerPluginFd), plugin_file.path());
    } catch (const PluginLoadError &error) {
      fail(false, error.what());
    }
  };
  if (settings.cpu_limit_seconds != 0) {
    // The hard limit is the soft one: at the limit the kernel kills the child with SIGKILL,
    // which the plug-in can neither catch nor postpone (with a hard limit above the soft one, a
    // plug-in that ignores SIGXCPU would run on to it). No core file for it.
    const rlimit cpu{settings.cpu_limit_seconds, settings.cpu_limit_seconds};
    ::setrlimit(RLIMIT_CPU, &cpu);
    const rlimit no_core{0, 0};
    ::setrlimit(RLIMIT_CORE, &no_core);
  }
#ifdef ORVEL_ADDRESS_SANITIZER
  load();
  limit_memory();
  if (!wall_in_process(targets)) fail(false, "the kernel refused the call's system call filter");
#else
  limit_memory();
  if (!wall_in_process(targets)) fail(false, "the kernel refused the call's system call filter");
  load();
#endif
  ::close(kWorkerPluginFd);
  child.plugin = &plugin;
  child.variable_count = challenge.variable_count;
  try {
    const sat::BoundaryChallenge boundary(challenge);
    // The budget orvel chose (from the file when it keeps the plug-in's own), whatever the
    // plug-in's constructors left there.
    *plugin.fuel_remaining = settings.fuel.value_or(plugin_file.initial_fuel());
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

}  // namespace

void run_call_child(const PluginFile &plugin, const CallSettings &settings,
                    const sat::Challenge &challenge, pid_t parent, ChildPipeEnds pipes) {
  // A child must not outlive orvel (killed by a job runner, say) and go on burning a core.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() != parent) ::_exit(kSetupFailedStatus);
  for (int signal : {SIGPIPE, SIGINT, SIGTERM}) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  place_descriptors({pipes.events, pipes.standard_output, pipes.standard_error, plugin.descriptor(),
                     pipes.stop, pipes.report},
                    kChildEventsFd);

  SupervisorSetup setup;
  setup.stop_fd = kStopFd;
  setup.report_fd = kReportFd;
  setup.worker_only_fds = {kChildEventsFd, kStdoutFd, kStderrFd, kPluginFd};
  setup.at_stop = [&](pid_t worker) { return read_fuel(worker, plugin); };
  supervise_worker(
      [&](const SignalTargets &targets) { run_worker(plugin, settings, challenge, targets); },
      setup);
}

}  // namespace orvel
