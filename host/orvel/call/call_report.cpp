// The sentences of call outcomes.
#include "host/orvel/call/call_report.h"

#include <csignal>
#include <cstring>

#include "challenges/satisfiability/assignment_check.h"

namespace orvel {

namespace sat = orvel_challenges::satisfiability;

// outcome_of chooses the sentence and the other fields only fill it in. The challenge is read just
// to spell out a broken clause, and timeout_seconds just for a call that ran past its time.
std::string describe_outcome(const CallOutcome &outcome, const sat::Challenge &challenge,
                             double timeout_seconds) {
  switch (outcome_of(outcome).kind()) {
    case Outcome::faulty_report: {
      // Reads faulty_report without a test, so this kind must come only with a report number set.
      // The number is 1-based.
      std::string text = "plug-in fault: report " + std::to_string(*outcome.faulty_report) +
                         " is not a solution: " + outcome.fault;
      // faulty_clause is a 0-based index while the fault text counts from 1: index 4 appears there
      // as "clause 5" and is looked up here as clauses[4]. It is empty when the report had a wrong
      // length or an entry other than 0 or 1. The bound keeps an index from reading past a
      // challenge with fewer clauses.
      if (outcome.faulty_clause && *outcome.faulty_clause < challenge.clauses.size())
        text += " (" + sat::clause_text(challenge.clauses[*outcome.faulty_clause]) + ")";
      // A fault is recorded while the call still runs, so the call may afterwards time out or
      // crash; the sentence then tells both.
      if (outcome.end != CallEnd::returned)
        text += "; then the call ended: " + std::string(outcome_of_end(outcome.end).name());
      return text;
    }
    case Outcome::error_value:
      return "plug-in error: entry_point returned the error \"" + outcome.message + "\"";
    case Outcome::solved:
      return "solved: report " + std::to_string(outcome.reports) + " satisfies every clause";
    case Outcome::unsolved:
      return "not solved: the plug-in returned without a satisfying report";
    case Outcome::fuel_exhausted:
      // The fuel left is below zero here, so the use exceeds the budget: a budget of 1000 with -5
      // left gives 1005.
      return "fuel exhausted: the plug-in ended the process with status 87 after using " +
             std::to_string(outcome.fuel_consumed()) + " of its " +
             std::to_string(outcome.fuel_budget) + " units";
    case Outcome::out_of_memory:
      // The size is known when the heap's handler reported the refusal at exit; a refusal during
      // the set-up leaves a message instead.
      if (outcome.failed_request_size)
        return "out of memory: the host heap could not serve a request of the plug-in (" +
               std::to_string(*outcome.failed_request_size) + " bytes)";
      if (!outcome.message.empty()) return "out of memory: " + outcome.message;
      return "out of memory: the host heap could not serve a request of the plug-in";
    case Outcome::killed:
      return "killed by signal 9 (not by the plug-in): something outside orvel ended the child "
             "process "
             "(an operator, or the kernel's out-of-memory killer)";
    case Outcome::garbled_events:
      return "plug-in fault: a garbled event from the child: " + outcome.message;
    case Outcome::interrupted:
      return "interrupted: orvel ended the call when the batch was interrupted";
    case Outcome::crashed:
      return "plug-in crashed: the child process was killed by signal " +
             std::to_string(outcome.signal) + " (" + strsignal(outcome.signal) + ")";
    case Outcome::timed_out: {
      if (outcome.cpu_limit_reached)
        return "timed out: the call used up its processor time (--cpu-limit) and was ended by the "
               "kernel";
      char seconds[32];
      // %g drops trailing zeros, so 10 prints as "10" and 2.5 as "2.5", where std::to_string would
      // give "10.000000".
      std::snprintf(seconds, sizeof seconds, "%g", timeout_seconds);
      return std::string("timed out: the call ran longer than ") + seconds + " s and was killed";
    }
    case Outcome::exited:
      // Tested first because exit_status is only -1 when a signal ended the child.
      if (outcome.signal != 0)
        return "the child process was killed by signal " + std::to_string(outcome.signal);
      return "plug-in fault: the process ended with status " + std::to_string(outcome.exit_status) +
             " before the call returned";
    case Outcome::setup_failed:
      return "the call could not be made: " + outcome.message;
  }
  return "unknown outcome";
}

std::string describe_leftovers(const CallOutcome &outcome) {
  const LeftoverProcesses &left = outcome.leftovers;
  if (left.count == 0) return {};
  std::string text = std::to_string(left.count) + (left.count == 1 ? " process" : " processes") +
                     " of the call still running when it ended, ended with it:";
  for (std::size_t i = 0; i < left.names.size(); ++i) text += (i == 0 ? " " : ", ") + left.names[i];
  // The list of names can be shorter than the count: 5 processes with 3 names end in "and 2 more".
  // The test also keeps the unsigned subtraction from wrapping.
  if (left.count > left.names.size())
    text += " and " + std::to_string(left.count - left.names.size()) + " more";
  return text;
}

}  // namespace orvel
