// The outcome table's look-ups, and the classification of a call by its end and its reports.
#include "host/orvel/call/outcome.h"

#include <iterator>

namespace orvel {
namespace {

// Evaluated during compilation by the assertion below. The enumerators of Outcome::Kind count up
// from 0, so a row stands in its place when its kind equals its index. With the rows of crashed
// (6) and timed_out (7) swapped, the loop returns false at i = 6 and the build stops.
constexpr bool rows_in_kind_order() {
  for (std::size_t i = 0; i < std::size(kOutcomeRows); ++i)
    if (kOutcomeRows[i].kind != i) return false;
  return true;
}
static_assert(rows_in_kind_order(), "kOutcomeRows lists every Outcome::Kind in order");
// The order check alone would pass for a table cut short at its end. interrupted is the last
// enumerator, 12, so 13 rows are required; an enumerator added after it has to take its place in
// this expression.
static_assert(std::size(kOutcomeRows) == Outcome::interrupted + 1,
              "kOutcomeRows has a row for every Outcome::Kind");

// Indexes without a bounds check: the two assertions above are what make every enumerator a valid
// index to its own row.
const OutcomeRow &row(Outcome outcome) { return kOutcomeRows[outcome.kind()]; }

}  // namespace

std::optional<Outcome> Outcome::named(std::string_view name) {
  // Compares whole words, case included, so "Solved" or an empty name matches no row.
  for (const OutcomeRow &r : kOutcomeRows)
    if (r.name == name) return Outcome(r.kind);
  return std::nullopt;
}

std::string_view Outcome::name() const { return row(*this).name; }
bool Outcome::plugin_fault() const { return row(*this).plugin_fault; }
int Outcome::exit_status() const { return row(*this).exit_status; }
int Outcome::competition_exit_status() const { return row(*this).competition_exit_status; }

Outcome outcome_of_end(CallEnd end) {
  switch (end) {
    case CallEnd::returned:
      return Outcome::unsolved;  // refined by outcome_of from the reports and the return value
    case CallEnd::fuel_exhausted:
      return Outcome::fuel_exhausted;
    case CallEnd::out_of_memory:
      return Outcome::out_of_memory;
    case CallEnd::crashed:
      return Outcome::crashed;
    case CallEnd::timed_out:
      return Outcome::timed_out;
    case CallEnd::exited:
      return Outcome::exited;
    case CallEnd::setup_failed:
      return Outcome::setup_failed;
    case CallEnd::garbled_events:
      return Outcome::garbled_events;
    case CallEnd::killed:
      return Outcome::killed;
    case CallEnd::interrupted:
      return Outcome::interrupted;
  }
  // Each case returns, so only a value without a case gets here. It counts as exited, which the
  // table marks as a plug-in fault.
  return Outcome::exited;
}

Outcome outcome_of(const CallOutcome &outcome) {
  if (outcome.faulty_report) return Outcome::faulty_report;
  if (outcome.end != CallEnd::returned) return outcome_of_end(outcome.end);
  // Asked before solved(), so an error value decides the outcome even when a report satisfied the
  // clauses.
  if (!outcome.entry_point_success) return Outcome::error_value;
  return outcome.solved() ? Outcome::solved : Outcome::unsolved;
}

}  // namespace orvel
