// One call of the plug-in in a child process of its own: whatever the call does (return, run out
// of fuel, crash, hang), the parent learns what happened and can always report a result.
#pragma once

#include <poll.h>
#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "host/loader/plugin_loader.h"

namespace orvel {

// How the child makes the call.
struct CallSettings {
  // Written to __fuel_remaining just before the call; no value keeps the plug-in's own budget.
  std::optional<int64_t> fuel;
  std::optional<std::string> hyperparameters;
  // Seconds after which the child is killed; 0 for no limit.
  double timeout_seconds = 0;
  // The child's address-space limit in bytes; 0 for none. A plug-in that needs more sees its
  // allocation refused and ends as out of memory instead of straining the machine.
  uint64_t memory_limit_bytes = 0;
  // Send every report's assignment back (solve shows it; a batch only needs the verdicts).
  bool keep_assignments = true;
  // Pass the child's standard error through as it arrives instead of keeping its tail.
  bool forward_stderr = false;
};

// How the call ended.
enum class CallEnd {
  returned,        // entry_point returned, with success or with an error value
  fuel_exhausted,  // the plug-in ended the process with status 87
  out_of_memory,   // the host heap could not serve a request and ended the process
  crashed,         // the child was ended by a signal
  timed_out,       // the child ran past the timeout and was killed
  exited,          // the child ended with another status before the call returned
  setup_failed,    // the child could not make the call (its message says why)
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

  bool have_globals = false;  // the five globals after the call, or at the exit
  MeteringGlobals globals{};
  int64_t fuel_budget = 0;  // __fuel_remaining just before the call
  std::optional<uint64_t> printed_signature;  // from the "Runtime signature: N" line

  uint64_t reports = 0;
  // Report 1 is the plug-in's baseline (all false); every later report claims to solve the
  // challenge. A report of the wrong length, or a later one that leaves a clause unsatisfied,
  // is a fault of the plug-in.
  std::optional<uint64_t> faulty_report;  // 1-based
  std::string fault;                      // what is wrong with it
  std::optional<uint64_t> faulty_clause;  // the clause it leaves unsatisfied (0-based)
  bool last_report_satisfies = false;
  std::vector<uint8_t> last_assignment;  // with keep_assignments

  std::string child_stdout;        // the first 64 KiB
  std::string child_stderr_tail;   // the last 4 KiB, unless forwarded
  double plugin_seconds = 0;       // inside entry_point, less the time of the host's callback
  double wall_seconds = 0;         // from the fork to the reaping of the child

  // The challenge counts as solved only when the call returned with success and its last report
  // satisfies every clause, with no faulty report on the way.
  bool solved() const {
    return end == CallEnd::returned && entry_point_success && last_report_satisfies && !faulty_report;
  }
  // Fuel the call used: budget minus what is left (more than the budget when exhausted).
  uint64_t fuel_consumed() const {
    return static_cast<uint64_t>(fuel_budget) - static_cast<uint64_t>(globals.fuel_remaining);
  }
  // The signature the platform would take: the printed line when the fuel ran out.
  uint64_t runtime_signature() const { return printed_signature.value_or(globals.runtime_signature); }
};

// What the child calls the plug-in on. Runs in the child, so a batch generates its instances in
// parallel; solve hands over the challenge it has read.
using ChallengeSource = std::function<const orvel_challenges::satisfiability::Challenge &()>;

// A call in progress. The parent drives it with poll(): add_poll_fds, then handle_poll.
class IsolatedCall {
 public:
  IsolatedCall(const Plugin &plugin, const CallSettings &settings, const ChallengeSource &source);
  IsolatedCall(const IsolatedCall &) = delete;
  IsolatedCall &operator=(const IsolatedCall &) = delete;
  ~IsolatedCall();

  // Appends the descriptors still open; returns how many.
  std::size_t add_poll_fds(std::vector<pollfd> &fds) const;
  // Consumes what poll reported for this call's descriptors (the `count` entries from `fds`).
  void handle_poll(const pollfd *fds, std::size_t count);
  // Kills the child once its time is up; returns the milliseconds until then (-1: no limit).
  int enforce_deadline();
  // True once every descriptor is closed and the child has been reaped.
  bool finished();
  CallOutcome take_outcome();

 private:
  void read_from(int &fd, std::string &sink, std::size_t keep, bool keep_tail, bool forward);
  void parse_events();
  void reap(bool block);

  const CallSettings settings_;
  pid_t pid_ = -1;
  int events_fd_ = -1, stdout_fd_ = -1, stderr_fd_ = -1;
  std::string events_;
  std::size_t events_parsed_ = 0;
  bool reaped_ = false;
  bool killed_for_time_ = false;
  bool returned_ = false;
  bool exiting_seen_ = false;
  std::chrono::steady_clock::time_point start_;
  CallOutcome outcome_;
};

// Runs one call to its end.
CallOutcome run_isolated(const Plugin &plugin, const CallSettings &settings, const ChallengeSource &source);

// Runs `count` calls, at most `parallel` at a time, starting call i with `start(i)` and handing
// each outcome to `finished(i, outcome)` as it ends; `tick` runs at least every 200 ms (for a
// progress display).
void run_isolated_batch(std::size_t count, unsigned parallel,
                        const std::function<std::unique_ptr<IsolatedCall>(std::size_t)> &start,
                        const std::function<void(std::size_t, CallOutcome &&)> &finished,
                        const std::function<void()> &tick);

}  // namespace orvel
