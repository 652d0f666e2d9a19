// One call of the plug-in in a child process of its own: whatever the call does (return, run out
// of fuel or memory, crash, hang, garble its events, fork), the parent learns what happened and
// can always report a result. The child only forwards what the plug-in reported (its half is
// call_child.h); the parent, declared here, checks every report against the clauses it holds
// itself and tells how the call ended.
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
#include "host/loader/plugin_file.h"
#include "host/orvel/call/call_events.h"
#include "host/orvel/call/call_outcome.h"
#include "host/orvel/call/call_settings.h"
#include "host/orvel/support/child_process.h"

namespace orvel {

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
  IsolatedCall(const PluginFile &plugin, const CallSettings &settings,
               std::shared_ptr<const orvel_challenges::satisfiability::Challenge> challenge);
  IsolatedCall(const IsolatedCall &) = delete;
  IsolatedCall &operator=(const IsolatedCall &) = delete;
  ~IsolatedCall();

  // Appends the descriptors to wait on; returns how many.
  std::size_t add_poll_fds(std::vector<pollfd> &fds) const;
  // Consumes what poll reported for this call's descriptors (the `count` entries from `fds`).
  void handle_poll(const pollfd *fds, std::size_t count);
  // Asks the call's supervisor to end the call once its time is up, and stops reading its
  // pipes; kills the supervisor's group if it has not ended a few seconds later. Returns the
  // milliseconds until the next of these (-1: none).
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
  void stop_and_close();
  void close_pipes();
  void read_report();

  const CallSettings settings_;
  std::shared_ptr<const orvel_challenges::satisfiability::Challenge> challenge_;
  std::unique_ptr<ChildProcess> child_;
  int events_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  int stop_fd_ = -1;    // closed to ask the supervisor to end the call
  int report_fd_ = -1;  // the supervisor's report, read once it has ended
  std::optional<std::chrono::steady_clock::time_point> stop_requested_;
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
    const PluginFile &plugin, const CallSettings &settings,
    std::shared_ptr<const orvel_challenges::satisfiability::Challenge> challenge);

}  // namespace orvel
