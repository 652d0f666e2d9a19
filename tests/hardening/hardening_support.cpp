// The hardening suites' shared pieces.
#include "tests/hardening/hardening_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "challenges/satisfiability/assignment_check.h"
#include "host/heap/orvel_host_heap.h"

namespace drovane::hardening {

using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::first_unsatisfied_clause;

// Builds fixed solver challenges, plans calls on them and judges the results, alongside helpers
// for metering deltas, silenced stderr and forked children. The catalogues are function-local
// statics, built on first use and not modified afterwards, so the pointers a PlannedCall keeps
// into them stay valid. A planned call goes through the one shared plug-in, and its result comes
// back to check, which compares it with the challenge's SolverEnd. Tests call prepare_host first,
// because the plug-in's globals and the host heap's settings are shared by the whole process.
const orvel::Plugin &plugin() {
  static const orvel::Plugin loaded = orvel::Plugin::load(DROVANE_PLUGIN_PATH);
  return loaded;
}

// Half of INT64_MAX leaves headroom on both sides, so that differences and sums of these counters
// across many calls do not overflow.
void prepare_host() {
  *plugin().fuel_remaining = INT64_MAX / 2;
  *plugin().max_memory_usage = INT64_MAX / 2;
  orvel::host_heap::reset_counters();
  orvel::host_heap::fail_request(0);
  orvel::host_heap::set_failure_mode(orvel::host_heap::FailureMode::throw_exception);
}

// Both two-report ends look alike here, so a count alone cannot tell search from
// initial_assignment. A new SolverEnd falls into the default and expects one report unless it is
// added above.
uint64_t NamedChallenge::expected_reports() const {
  switch (end) {
    case SolverEnd::initial_assignment:
    case SolverEnd::search:
      return 2;
    default:
      return 1;
  }
}

namespace {

std::unique_ptr<BoundaryChallenge> make(uint64_t n,
                                        const std::vector<std::vector<int32_t>> &clauses,
                                        uint8_t seed_byte = 7) {
  std::array<uint8_t, 32> seed{};
  // Only the first 8 of the 32 bytes vary; the rest stay zero. The cast wraps modulo 256: with
  // seed_byte 101, byte 5 is 101 + 155 = 256, stored as 0.
  for (unsigned i = 0; i < 8; ++i) seed[i] = static_cast<uint8_t>(seed_byte + 31 * i);
  return std::make_unique<BoundaryChallenge>(seed, n, clauses);
}

// The SplitMix64 generator: it advances the caller's state in place and relies on unsigned
// wrap-around. Unlike the standard library's distributions, it gives the same sequence for a key
// on every platform, which keeps the challenges reproducible.
uint64_t splitmix(uint64_t &state) {
  uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

}  // namespace

namespace {

// The clauses of planted_challenge.
std::vector<std::vector<int32_t>> planted_clauses(uint64_t variables, uint64_t clauses,
                                                  uint64_t key) {
  uint64_t state = key;
  std::vector<uint8_t> planted(variables);
  // The hidden solution, drawn before any clause. The number and order of draws from state define
  // the challenge, so an added or moved draw changes every clause after it.
  for (uint8_t &value : planted) value = splitmix(state) & 1;
  std::vector<std::vector<int32_t>> list;
  for (uint64_t c = 0; c < clauses; ++c) {
    std::vector<int32_t> clause;
    // Draws until the clause has three different variables, so variables must be at least 3 or the
    // loop never ends.
    while (clause.size() < 3) {
      int32_t literal = static_cast<int32_t>(splitmix(state) % variables + 1);
      bool repeated = false;
      for (int32_t other : clause) repeated |= other == literal || other == -literal;
      if (repeated) continue;
      clause.push_back(splitmix(state) & 1 ? literal : -literal);
    }
    bool satisfied = false;
    for (int32_t literal : clause)
      satisfied |= (planted[std::abs(literal) - 1] == 1) == (literal > 0);
    // An unsatisfied clause has all three literals false under the hidden solution, so negating
    // any one makes it true. With variable 5 planted false, literal 5 fails and becomes -5, which
    // holds. This is what guarantees that every generated clause is satisfiable together with the
    // others.
    if (!satisfied) clause[splitmix(state) % 3] *= -1;
    list.push_back(std::move(clause));
  }
  return list;
}

}  // namespace

// The key picks the clauses in full but the solver's seed only by its low byte, so keys 256 apart
// give different clauses and the same seed.
std::unique_ptr<BoundaryChallenge> planted_challenge(uint64_t variables, uint64_t clauses,
                                                     uint64_t key) {
  return make(variables, planted_clauses(variables, clauses, key), static_cast<uint8_t>(key));
}

// The contradiction unfolds as follows: -3 makes 3 false, {3, -1} then forces 1 false, {1, -2, 1}
// forces 2 false, and {1, 2, 3} has no literal left. Entries are moved in one by one because a
// NamedChallenge owns its challenge through a unique_ptr and cannot be copied from an initializer
// list.
const std::vector<NamedChallenge> &small_challenges() {
  static const std::vector<NamedChallenge> challenges = [] {
    std::vector<NamedChallenge> list;
    // A unit, a unit made by a false literal, a repeated literal, a clause satisfied by a fix,
    // and a clause left empty, all in the first pass.
    list.push_back({"contradiction", SolverEnd::contradiction,
                    make(3, {{1, 2, 3}, {-3}, {3, -1}, {1, -2, 1}, {-1}, {2, 3}})});
    // Only positive literals: every variable starts true.
    list.push_back({"initial assignment", SolverEnd::initial_assignment,
                    make(4, {{1, 2}, {2, 3, 4}, {1, 4}, {3, 4, 4}})});
    list.push_back({"search", SolverEnd::search, planted_challenge(40, 170, 11)});
    // Literal 5 of a 4-variable challenge, deep in the clause list after units have been fixed.
    list.push_back({"invalid literal", SolverEnd::failure,
                    make(4, {{1, 2}, {-1}, {2, 3, 4}, {-2, 3}, {3, 4}, {1, -4, 5}, {4, -2, 5}})});
    return list;
  }();
  return challenges;
}

const NamedChallenge &small_challenge(SolverEnd end) {
  for (const NamedChallenge &named : small_challenges())
    if (named.end == end) return named;
  std::abort();  // every end but two has one; see the declaration
}

NamedChallenge no_search_challenge() {
  return {"no search", SolverEnd::no_search,
          make(1, std::vector<std::vector<int32_t>>(5'000'000, {1, -1}))};
}

const std::vector<NamedChallenge> &planted_challenges() {
  static const std::vector<NamedChallenge> challenges = [] {
    std::vector<NamedChallenge> list;
    list.push_back({"planted 25", SolverEnd::search, planted_challenge(25, 100, 101)});
    list.push_back({"planted 60", SolverEnd::search, planted_challenge(60, 240, 102)});
    list.push_back({"planted 120", SolverEnd::search, planted_challenge(120, 480, 103)});
    list.push_back({"planted 250", SolverEnd::search, planted_challenge(250, 1000, 104)});
    // A clause of 300 literals over different variables: the true counts no longer fit a byte.
    std::vector<std::vector<int32_t>> clauses = planted_clauses(400, 1200, 105);
    std::vector<int32_t> long_clause;
    // Every third literal is negative: 1, 2, -3, 4, 5, -6 and so on, 200 positive and 100 negative
    // in all.
    for (int32_t v = 1; v <= 300; ++v) long_clause.push_back(v % 3 == 0 ? -v : v);
    // Index 600 is the middle of the 1200 generated clauses, so ordinary clauses lie on both sides
    // of the long one.
    clauses.insert(clauses.begin() + 600, long_clause);
    list.push_back({"planted 400 with a clause of 300 literals", SolverEnd::search,
                    make(400, std::move(clauses), 105)});
    return list;
  }();
  return challenges;
}

const std::vector<PlannedCall> &mixed_calls() {
  static const std::vector<PlannedCall> calls = [] {
    std::vector<PlannedCall> list;
    // Nine challenges with five texts each make 45 calls, in groups of five per challenge. Long
    // runs step through them by 17, which visits them all only while the list's size is not a
    // multiple of 17.
    auto add_texts = [&](const NamedChallenge &named) {
      list.push_back({&named, std::nullopt});
      list.push_back({&named, std::string("{}"), 3});
      list.push_back({&named, kRichText, 0});
      list.push_back({&named, std::string("{\"a\": [1,}"), 2, true});
      // An empty text differs from no text: both have capacity 0, but this one is present and must
      // be refused.
      list.push_back({&named, std::string(), 0, true});
    };
    for (const NamedChallenge &named : small_challenges()) add_texts(named);
    for (const NamedChallenge &named : planted_challenges()) add_texts(named);
    return list;
  }();
  return calls;
}

// Each clause rules out one of the four assignments, for example {1, 2} the one with both false.
// None is a unit, so preparation has nothing to start fixing from.
const NamedChallenge &budget_used_up_challenge() {
  static const NamedChallenge named{"budget used up", SolverEnd::budget_used_up,
                                    make(2, {{1, 2}, {1, -2}, {-1, 2}, {-1, -2}})};
  return named;
}

// Collects every mismatch instead of stopping at the first, so one failed assertion shows the
// whole picture.
std::string check_reports(const NamedChallenge &named, const orvel_test::FaultyCallResult &result) {
  std::ostringstream problems;
  uint64_t n = named.challenge->variable_count();
  bool should_succeed = named.end != SolverEnd::failure;
  if (result.success != should_succeed)
    problems << "result " << (result.success ? "success" : result.error_message) << "; ";
  if (!result.success && result.error_message != kPanic)
    problems << "message '" << result.error_message << "'; ";
  if (result.reports.size() != named.expected_reports())
    problems << result.reports.size() << " reports; ";
  if (!result.reports.empty() && result.reports[0] != std::vector<uint8_t>(n, 0))
    problems << "the first report is not all false; ";
  // The size test guards the index; any other wrong count has already been noted above.
  if (result.reports.size() == 2 &&
      first_unsatisfied_clause(named.challenge->challenge(), result.reports[1]))
    problems << "the second report does not satisfy the challenge; ";
  return problems.str();
}

std::string PlannedCall::describe() const {
  return std::string(named->name) + (text ? " with text '" + *text + "'" : " without text");
}

// The plan's own extra_capacity replaces whatever the caller set, so that capacity() matches the
// call really made.
orvel_test::FaultyCallResult PlannedCall::call(orvel_test::Faults options) const {
  options.extra_capacity = extra_capacity;
  return orvel_test::call_with_faults(plugin(), named->challenge->get(), text, options);
}

std::string PlannedCall::check(const orvel_test::FaultyCallResult &result) const {
  if (!malformed_text) return check_reports(*named, result);
  // Even one report would show that the solver had started, since every SolverEnd makes at least
  // one.
  if (result.success || result.error_message != kPanic || !result.reports.empty())
    return "a malformed text was not contained before the solver ran";
  return "";
}

// Fuel falls, so it is before minus after, while the memory counters are after minus before. The
// signature difference is an XOR, so deltas of several calls combine in any order.
GlobalsDelta delta_between(const orvel::MeteringGlobals &before,
                           const orvel::MeteringGlobals &after) {
  return {before.fuel_remaining - after.fuel_remaining,
          before.runtime_signature ^ after.runtime_signature,
          after.total_memory_usage - before.total_memory_usage,
          after.curr_memory_usage - before.curr_memory_usage,
          after.max_memory_usage - before.max_memory_usage};
}

std::string describe(const GlobalsDelta &d) {
  std::ostringstream text;
  // std::hex stays in force on a stream, so std::dec must follow the signature or the counters
  // would print in hexadecimal.
  text << "{fuel used " << d.fuel_used << ", signature xor " << std::hex << d.signature << std::dec
       << ", total +" << d.total << ", current " << d.curr << ", maximum +" << d.max << "}";
  return text.str();
}

QuietStderr::QuietStderr() {
  // Text already buffered belongs to the real standard error, so it goes out before the switch.
  std::fflush(stderr);
  saved_ = dup(STDERR_FILENO);
  int null = open("/dev/null", O_WRONLY);
  // Redirecting the descriptor itself also silences code that bypasses this stdio stream, on all
  // threads. Nested guards must end in reverse order.
  dup2(null, STDERR_FILENO);
  close(null);
}

QuietStderr::~QuietStderr() {
  // Flushed while still redirected, or text buffered during the guard's life would appear in the
  // log.
  std::fflush(stderr);
  dup2(saved_, STDERR_FILENO);
  close(saved_);
}

void send_words(int message_fd, const int64_t *words, uint64_t count) {
  const char *bytes = reinterpret_cast<const char *>(words);
  uint64_t left = count * sizeof(int64_t);
  while (left > 0) {
    // write may accept fewer bytes than asked, so the loop goes on from where it stopped.
    ssize_t written = write(message_fd, bytes, left);
    if (written <= 0) return;
    bytes += written;
    left -= static_cast<uint64_t>(written);
  }
}

namespace {

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  return text;
}

}  // namespace

ChildOutcome run_in_child(const std::function<void(int message_fd)> &body) {
  int output[2], messages[2];
  if (pipe(output) != 0 || pipe(messages) != 0) std::abort();
  // The child inherits a copy of unflushed buffers and would write the parent's pending text into
  // the captured output.
  std::fflush(stdout);
  std::fflush(stderr);
  pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    close(output[0]);
    close(messages[0]);
    dup2(output[1], STDOUT_FILENO);
    close(output[1]);
    body(messages[1]);
    std::fflush(stdout);
    // _exit skips the exit handlers and static destructors inherited from the parent, and also
    // stdio's flush, hence the explicit one before it. A body that calls exit itself does run its
    // handlers.
    _exit(0);
  }
  // The parent must drop its write ends, or read_all would never see end of file.
  close(output[1]);
  close(messages[1]);
  ChildOutcome outcome;
  // The message pipe is drained after standard output; both are small enough for pipe buffers.
  outcome.standard_output = read_all(output[0]);
  std::string message_bytes = read_all(messages[0]);
  close(output[0]);
  close(messages[0]);
  int status = 0;
  // Waiting comes after draining, because a child blocked on a full pipe could not exit.
  waitpid(child, &status, 0);
  outcome.exited = WIFEXITED(status);
  outcome.status = outcome.exited ? WEXITSTATUS(status) : WTERMSIG(status);
  // Division drops an incomplete last word: 20 bytes give 2 words and the last 4 bytes are
  // ignored.
  outcome.words.resize(message_bytes.size() / sizeof(int64_t));
  std::memcpy(outcome.words.data(), message_bytes.data(), outcome.words.size() * sizeof(int64_t));
  return outcome;
}

}  // namespace drovane::hardening
