// One call of the plug-in in a child process of its own: whatever the call does (return, run out
// of fuel or memory, crash, hang, garble its events, fork), the parent learns what happened and
// can always report a result. The child only forwards what the plug-in reported; the parent
// checks every report against the clauses it holds itself.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "host/loader/plugin_loader.h"
#include "host/orvel/call/call_events.h"
#include "host/orvel/support/child_process.h"

namespace orvel {

// How the child makes the call.
struct CallSettings {
  // Written to __fuel_remaining just before the call; no value keeps the plug-in's own budget.
  std::optional<int64_t> fuel;
  std::optional<std::string> hyperparameters;
  // Seconds after which the call's process group is killed; 0 for no limit.
  double timeout_seconds = 0;
  // Whole seconds of processor time after which the kernel ends the child (RLIMIT_CPU, with
  // SIGXCPU); 0 for no limit. The call then ends as timed out.
  uint64_t cpu_limit_seconds = 0;
  // The child's address-space limit in bytes; 0 for none. A plug-in that needs more sees its
  // allocation refused and ends as out of memory instead of straining the machine.
  uint64_t memory_limit_bytes = 0;
  // Keep the last report's assignment (solve shows it; a batch only needs the verdicts).
  bool keep_assignments = true;
  // Pass the child's standard error through as it arrives instead of keeping its tail.
  bool forward_stderr = false;
};

// How the call ended.
enum class CallEnd {
  returned,        // entry_point returned, with success or with an error value
  fuel_exhausted,  // the plug-in ended the process with status 87
  out_of_memory,   // a request for memory was refused (the heap's handler, or the set-up)
  crashed,         // the child was ended by a signal
  timed_out,       // the call ran past the timeout and its process group was killed
  exited,          // the child ended with another status before the call returned
  setup_failed,    // the child could not make the call (its message says why)
  garbled_events,  // the event stream broke the protocol (a fault of the plug-in's process)
  killed,          // SIGKILL from outside orvel (an operator, the kernel's OOM killer)
  interrupted,     // orvel ended the call because the batch was interrupted
};

const char *call_end_name(CallEnd end);

// The exit status with which the plug-in ends the process when its fuel runs out.
inline constexpr int kFuelExhaustedStatus = 87;

struct CallOutcome {
  CallEnd end = CallEnd::exited;
  bool entry_point_success = false;  // returned with 0
  std::string message;               // the error value's message, or why the setup failed
  int exit_status = -1;              // when the child exited
  int signal = 0;                    // when a signal ended it

  // The five globals after the call, or at the exit, as the plug-in's process forwarded them:
  // the plug-in's own figures, not orvel's measurements.
  bool have_globals = false;
  MeteringGlobals globals{};
  int64_t fuel_budget = 0;  // what orvel set (or found) in __fuel_remaining before the call
  std::optional<uint64_t> printed_signature;  // from the "Runtime signature: N" line
  // __fuel_remaining as read from the child's memory just before the timeout ended it: what a
  // killed call had settled by then, a lower bound of what it spent.
  std::optional<int64_t> fuel_remaining_at_kill;
  // The request the heap refused, when the call ran out of memory there.
  std::optional<uint64_t> failed_request_size;

  uint64_t reports = 0;
  // Report 1 is the plug-in's baseline (all false); every later report claims to solve the
  // challenge. A report of the wrong length, or a later one that leaves a clause unsatisfied,
  // is a fault of the plug-in. orvel checks each one itself, in the parent.
  std::optional<uint64_t> faulty_report;  // 1-based
  std::string fault;                      // what is wrong with it
  std::optional<uint64_t> faulty_clause;  // the clause it leaves unsatisfied (0-based)
  bool last_report_satisfies = false;
  std::vector<uint8_t> last_assignment;  // with keep_assignments

  std::string child_stdout;       // the last 64 KiB
  std::string child_stderr_tail;  // the last 4 KiB, unless forwarded (made valid UTF-8)
  double plugin_seconds = 0;      // inside entry_point, less the time of the host's callback
  double wall_seconds = 0;        // from the fork to the reaping of the child

  // The challenge counts as solved only when the call returned with success and its last report
  // satisfies every clause, with no faulty report on the way.
  bool solved() const {
    return end == CallEnd::returned && entry_point_success && last_report_satisfies &&
           !faulty_report;
  }
  // Fuel the call used: budget minus what is left (more than the budget when exhausted).
  uint64_t fuel_consumed() const {
    return static_cast<uint64_t>(fuel_budget) - static_cast<uint64_t>(globals.fuel_remaining);
  }
  // The signature the platform would take: the printed line when the fuel ran out.
  uint64_t runtime_signature() const {
    return printed_signature.value_or(globals.runtime_signature);
  }
};

// The pipes or the child of a call could not be made (descriptors or processes ran out).
class CallStartError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A call in progress. The parent drives it with poll(): add_poll_fds, then handle_poll.
class IsolatedCall {
 public:
  // The challenge stays with the call: the child calls the plug-in on it, the parent checks the
  // reports against it. Throws CallStartError when the pipes or the child cannot be made.
  IsolatedCall(const Plugin &plugin, const CallSettings &settings,
               std::shared_ptr<const orvel_challenges::satisfiability::Challenge> challenge);
  IsolatedCall(const IsolatedCall &) = delete;
  IsolatedCall &operator=(const IsolatedCall &) = delete;
  ~IsolatedCall();

  // Appends the descriptors to wait on; returns how many.
  std::size_t add_poll_fds(std::vector<pollfd> &fds) const;
  // Consumes what poll reported for this call's descriptors (the `count` entries from `fds`).
  void handle_poll(const pollfd *fds, std::size_t count);
  // Ends the call's process group once its time is up and stops reading its pipes; returns the
  // milliseconds until then (-1: no limit or already ended).
  int enforce_deadline();
  // Ends the call now (the batch was interrupted).
  void interrupt();
  // True when the child has no descriptor that tells its end, so the caller must poll often.
  bool needs_frequent_polls() const { return child_->exit_fd() < 0; }
  // True once the child has been reaped and its pipes are closed.
  bool finished();
  CallOutcome take_outcome();

 private:
  void read_pipe(int &fd, bool drain);
  void take_events();
  void garbled(const std::string &reason);
  void check_report(const call_events::ReportEvent &report);
  void end_group_and_close();
  void close_pipes();

  const CallSettings settings_;
  const int64_t *fuel_address_;  // __fuel_remaining, at the same address in the child
  std::shared_ptr<const orvel_challenges::satisfiability::Challenge> challenge_;
  std::unique_ptr<ChildProcess> child_;
  int events_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  call_events::EventDecoder decoder_;
  bool killed_for_time_ = false;
  bool interrupted_ = false;
  bool terminal_event_ = false;  // returned, exiting or setup_failed seen
  bool returned_ = false;
  bool setup_out_of_memory_ = false;
  bool exit_out_of_memory_ = false;
  std::optional<std::string> garbled_;
  std::chrono::steady_clock::time_point start_;
  CallOutcome outcome_;
};

// Runs one call to its end.
CallOutcome run_isolated(
    const Plugin &plugin, const CallSettings &settings,
    std::shared_ptr<const orvel_challenges::satisfiability::Challenge> challenge);

}  // namespace orvel
