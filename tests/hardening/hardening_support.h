// Shared pieces of the hardening suites: the loaded plug-in, a catalogue of challenges that end
// the solver in each of its ways, child processes for calls that end the process, and a guard
// that keeps thousands of contained failures from flooding the test log.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "challenges/satisfiability/boundary_form.h"
#include "host/loader/plugin_loader.h"
#include "tests/support/checked_heap_test.h"
#include "tests/support/faulty_host.h"

namespace drovane::hardening {

inline constexpr const char *kPanic = "Panic occurred calling solve_challenge";

// Whether this build runs under AddressSanitizer, where the few calls that take seconds in an
// optimised build (a whole flip budget, ten million clauses) would take minutes.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define DROVANE_HARDENING_SANITIZED 1
#endif
#endif
#ifdef DROVANE_HARDENING_SANITIZED
inline constexpr bool kSanitizedBuild = true;
#else
inline constexpr bool kSanitizedBuild = false;
#endif

// The metered plug-in, loaded once per process.
const orvel::Plugin &plugin();

// Every suite starts from the same host: an ample fuel budget, a maximum usage out of reach (so
// that the counters compared across calls move only by what each call adds), and a heap whose
// handler raises.
void prepare_host();
// After a test: no heap violation and no block outstanding.
using orvel_test::expect_host_heap_clean;

// The ways a solver call can end, each with the reports it makes.
enum class SolverEnd {
  contradiction,       // preparation empties a clause: the all-false report only
  no_search,           // the flip budget is 0: the all-false report only
  initial_assignment,  // the starting assignment satisfies every clause: two reports
  search,              // the flip loop finds a solution: two reports
  budget_used_up,      // the flip loop makes all its flips: the all-false report only
  failure,             // an invalid literal: the all-false report, then a contained failure
};

struct NamedChallenge {
  const char *name;
  SolverEnd end;
  std::unique_ptr<orvel_challenges::satisfiability::BoundaryChallenge> challenge;

  uint64_t expected_reports() const;
};

// One small challenge for each end except no_search (whose budget of 0 takes millions of
// clauses, see no_search_challenge) and budget_used_up (seconds of flips, see
// budget_used_up_challenge).
const std::vector<NamedChallenge> &small_challenges();
// The small challenge that ends the solver in `end`.
const NamedChallenge &small_challenge(SolverEnd end);
// Five million clauses over one variable: a density so high that the flip budget is 0. Made
// afresh on each call: it takes half a gigabyte, which would slow every later fork if it stayed.
NamedChallenge no_search_challenge();
// Two variables, all four clauses over them: unsatisfiable, not refuted by preparation, and
// searched for its whole budget of about 6 * 10^7 flips.
const NamedChallenge &budget_used_up_challenge();

// Planted satisfiable random 3-SAT challenges of 25 to 400 variables, four clauses per variable,
// the last with a clause of 300 literals besides.
const std::vector<NamedChallenge> &planted_challenges();

// A planted satisfiable random 3-SAT challenge with `variables` variables and `clauses` clauses.
std::unique_ptr<orvel_challenges::satisfiability::BoundaryChallenge> planted_challenge(
    uint64_t variables, uint64_t clauses, uint64_t key);

// A hyperparameter text with nesting, every kind of value, escapes and a repeated key.
inline const std::string kRichText =
    "{\"b\": [1, -2, 3.5e0, \"x\\u00e9\\ud83d\\ude00\", [[], {}]], \"a\": {\"c\": null, \"d\": "
    "true},"
    " \"a\": false, \"e\": 18446744073709551616}";

// Checks that a call's reports are those the challenge's end makes; an empty string when they
// are, otherwise what is wrong.
std::string check_reports(const NamedChallenge &named, const orvel_test::FaultyCallResult &result);

// One call as a host makes it: a challenge and an optional text, with spare capacity.
struct PlannedCall {
  const NamedChallenge *named;
  std::optional<std::string> text;
  uint64_t extra_capacity = 0;
  bool malformed_text = false;  // the reader refuses it: the solver is never called

  // The capacity the plug-in releases (and subtracts from its current usage).
  int64_t capacity() const {
    return text ? static_cast<int64_t>(text->size() + extra_capacity) : 0;
  }
  std::string describe() const;
  orvel_test::FaultyCallResult call(orvel_test::Faults options = {}) const;
  // check_reports, or for a malformed text: a contained failure with no report.
  std::string check(const orvel_test::FaultyCallResult &result) const;
};

// Every small and planted challenge with each of five texts: none, an empty object with spare
// room, kRichText, a malformed object, and a present text of capacity 0 (malformed: empty).
const std::vector<PlannedCall> &mixed_calls();

// How a test name shows a call.
inline void PrintTo(const PlannedCall &planned, std::ostream *out) { *out << planned.describe(); }

// What one call changes in the five globals: fuel consumed, the signature's XOR difference,
// and the differences of the three memory counters.
struct GlobalsDelta {
  int64_t fuel_used;
  uint64_t signature;
  int64_t total, curr, max;
  bool operator==(const GlobalsDelta &) const = default;
};
GlobalsDelta delta_between(const orvel::MeteringGlobals &before,
                           const orvel::MeteringGlobals &after);
std::string describe(const GlobalsDelta &delta);

// Sends standard error to /dev/null while it lives: every contained failure writes its report
// there, and a sweep contains thousands.
class QuietStderr {
 public:
  QuietStderr();
  ~QuietStderr();
  QuietStderr(const QuietStderr &) = delete;
  QuietStderr &operator=(const QuietStderr &) = delete;

 private:
  int saved_;
};

// What a child process left behind: how it ended, what it wrote to its standard output, and the
// words it sent through its message pipe.
struct ChildOutcome {
  bool exited = false;
  int status = -1;  // the exit status when exited, else the signal
  std::string standard_output;
  std::vector<int64_t> words;
};

// Runs `body` in a forked child whose standard output is captured. `body` gets the write end of
// the message pipe (see send_words) and should end the process; if it returns, the child exits
// with status 0.
ChildOutcome run_in_child(const std::function<void(int message_fd)> &body);
// Writes words to a child's message pipe (async-signal-safe, usable from exit hooks).
void send_words(int message_fd, const int64_t *words, uint64_t count);

}  // namespace drovane::hardening
