// What became of one call of the plug-in, in one word, and everything orvel decides from that
// word: whether the plug-in is at fault, the exit status of orvel solve, and that of its
// competition form. The table below is the one place that says so; solve, bench's counts and
// the JSON lines all take it from here.
//
// A new outcome: one enumerator and one row of kOutcomeRows (in the enumerator's place; a
// static_assert in outcome.cpp checks the order), and where the call can end that way, one case
// in outcome_of (outcome.cpp). Its name is then written in solve's and bench's JSON, read back by
// bench --from, and counted as a fault or not in bench's table and exit status.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "host/orvel/call/call_outcome.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {

// Exit statuses of orvel solve besides 0, kExitFailure (1) and kExitUsage (2).
inline constexpr int kExitPluginNotLoaded = 3;
inline constexpr int kExitFuelExhausted = 4;
inline constexpr int kExitTimedOut = 5;
inline constexpr int kExitOutOfMemory = 6;
// orvel solve --format competition: a satisfying assignment was found.
inline constexpr int kExitSatisfiable = 10;

class Outcome {
 public:
  enum Kind : uint8_t {
    solved,          // returned with success, the last report satisfies every clause
    unsolved,        // returned with success without a satisfying report (gave up)
    faulty_report,   // a report that is not a solution (whatever ended the call after it)
    error_value,     // entry_point returned an error value
    fuel_exhausted,  // the plug-in ended the process with status 87
    out_of_memory,   // a request for memory was refused
    crashed,         // a signal of the plug-in's own ended the child
    timed_out,       // --timeout or --cpu-limit ended the call
    exited,          // the child ended with another status before the call returned
    setup_failed,    // the child could not make the call
    garbled_events,  // the child's event stream broke the protocol
    killed,          // SIGKILL from outside orvel (an operator, the kernel's OOM killer)
    interrupted,     // orvel ended the call when the batch was interrupted
  };

  constexpr Outcome(Kind kind) : kind_(kind) {}  // NOLINT: an outcome is its kind
  // The outcome whose name() is `name`; no value for a word that names none.
  static std::optional<Outcome> named(std::string_view name);

  constexpr Kind kind() const { return kind_; }
  // The word of the JSON lines and of bench's messages: "solved", "timed_out", ...
  std::string_view name() const;
  // A fault of the plug-in, as opposed to a plain failure to solve within the budget of fuel,
  // time or memory, or an end that came from outside the plug-in.
  bool plugin_fault() const;
  // orvel solve's exit status in the text and json forms.
  int exit_status() const;
  // orvel solve's exit status with --format competition: kExitSatisfiable when solved, 0 for
  // every unknown answer (not solved, out of fuel, time or memory), a fault's status else.
  int competition_exit_status() const;

  constexpr bool operator==(const Outcome &) const = default;

 private:
  Kind kind_;
};

// One row per outcome, in the order of Outcome::Kind.
struct OutcomeRow {
  Outcome::Kind kind;
  std::string_view name;
  bool plugin_fault;
  int exit_status;              // orvel solve, text and json
  int competition_exit_status;  // orvel solve --format competition
};

inline constexpr OutcomeRow kOutcomeRows[] = {
    {Outcome::solved, "solved", false, 0, kExitSatisfiable},
    {Outcome::unsolved, "unsolved", false, 0, 0},
    {Outcome::faulty_report, "faulty_report", true, kExitFailure, kExitFailure},
    {Outcome::error_value, "error_value", true, kExitFailure, kExitFailure},
    {Outcome::fuel_exhausted, "fuel_exhausted", false, kExitFuelExhausted, 0},
    {Outcome::out_of_memory, "out_of_memory", false, kExitOutOfMemory, 0},
    {Outcome::crashed, "crashed", true, kExitFailure, kExitFailure},
    {Outcome::timed_out, "timed_out", false, kExitTimedOut, 0},
    {Outcome::exited, "exited", true, kExitFailure, kExitFailure},
    {Outcome::setup_failed, "setup_failed", true, kExitFailure, kExitFailure},
    {Outcome::garbled_events, "garbled_events", true, kExitFailure, kExitFailure},
    // Not the plug-in's doing, but no answer either: solve fails.
    {Outcome::killed, "killed", false, kExitFailure, kExitFailure},
    // Only a batch interrupts a call, and it keeps no result of it.
    {Outcome::interrupted, "interrupted", false, kExitFailure, kExitFailure},
};

// What became of the call: how it ended, and for a call that returned, what its reports were.
// A faulty report is the outcome whatever ended the call after it.
Outcome outcome_of(const CallOutcome &outcome);
// The outcome of a call that ended as `end` before any faulty report: the word for how it ended.
Outcome outcome_of_end(CallEnd end);

}  // namespace orvel
