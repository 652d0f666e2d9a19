// Lines come in batch order, so that the runs of one instance (its seeds, both plug-ins of a
// comparison) follow each other: the last instance read is kept for the next line, and nothing
// more, so that a summary of large instances holds one at a time.
#include "host/orvel/bench/recorded_solutions.h"

#include <memory>
#include <optional>
#include <vector>

#include "challenges/satisfiability/assignment_check.h"
#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/instance_generator.h"
#include "challenges/satisfiability/seed_text.h"
#include "challenges/satisfiability/solution_text.h"
#include "challenges/satisfiability/track.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// The instance of a line: its file read again, or its track generated again from its seed.
sat::Challenge instance_of(const BenchRecord &r, const InputLimit &limit) {
  // With a file the seed plays no part, as the clauses are those of the file. With a track both
  // the seed and the track text are needed to generate the same clauses again, and a bad one
  // becomes a UsageError.
  if (!r.file.empty()) return read_challenge_input(r.file, limit);
  const std::optional<sat::Seed> seed = sat::seed_from_hex(r.seed);
  if (!seed) throw UsageError("the seed '" + r.seed + "' is not 64 hexadecimal digits");
  try {
    return sat::Challenge::generate_instance(*seed, sat::read_track(r.track));
  } catch (const sat::ChallengeError &error) {
    throw UsageError("the track '" + r.track + "': " + error.what());
  }
}

}  // namespace

std::string recorded_solution(std::span<const uint8_t> assignment) {
  sat::Solution solution;
  solution.assignment.assign(assignment.begin(), assignment.end());
  return sat::write_solution_text(solution);
}

// The checks that need only the line come first, then the instance is loaded and compared in size,
// and the clauses are tested last. The first failure ends the check of all lines.
void verify_recorded_solutions(const ResultLines &lines, const InputLimit &limit) {
  // The key describes `cached` only while `cached` holds a value, so both are tested before an
  // instance is reused.
  std::string cached_key;
  std::optional<sat::Challenge> cached;
  for (std::size_t i = 0; i < lines.records.size(); ++i) {
    const BenchRecord &r = lines.records[i];
    const std::string &source = lines.sources[i];
    // This comes before unsolved lines are skipped, so a line with outcome 'solved' but `solved`
    // false is refused and not passed over.
    if (r.solved != (r.outcome == "solved"))
      throw UsageError(source + ": 'solved' is " + (r.solved ? "true" : "false") +
                       " but 'outcome' is '" + r.outcome + "'; the line is not as orvel wrote it");
    if (!r.solved) continue;
    if (r.solution.empty())
      throw UsageError(source +
                       ": a solved run without its assignment ('solution'), which cannot be "
                       "verified (a line of an older orvel, or one not written by orvel)");
    sat::Solution solution;
    try {
      solution = sat::read_solution_text(r.solution);
    } catch (const sat::ChallengeError &error) {
      throw UsageError(source + ": the recorded 'solution' cannot be read: " + error.what());
    }
    // The seed belongs to a track's key, since each seed generates another instance, but not to a
    // file's, since all its seeds share the same clauses. The leading word keeps a track and a
    // file with the same text apart.
    const std::string key = r.file.empty() ? "track " + r.track + " " + r.seed : "file " + r.file;
    if (!cached || key != cached_key) {
      // Frees the previous instance before the next is read, so that two large ones are not in
      // memory together.
      cached.reset();
      try {
        cached = instance_of(r, limit);
      } catch (const UsageError &error) {
        throw UsageError(source +
                         ": the instance of the run cannot be read to verify its "
                         "recorded assignment: " +
                         error.what());
      }
      cached_key = key;
    }
    const sat::Challenge &challenge = *cached;
    const std::string instance = r.file.empty() ? "track " + r.track : r.file;
    // Comparing the counts first lets a changed file be reported as such, rather than as an
    // assignment that fails some clause.
    if (challenge.variable_count != r.variable_count || challenge.clauses.size() != r.clause_count)
      throw UsageError(source + ": " + instance + " has " +
                       std::to_string(challenge.variable_count) + " variables and " +
                       std::to_string(challenge.clauses.size()) + " clauses, not the line's " +
                       std::to_string(r.variable_count) + " and " + std::to_string(r.clause_count) +
                       " (the file changed since the run?)");
    // Must come before the clause check, which is then given exactly one value per variable.
    if (solution.assignment.size() != challenge.variable_count)
      throw UsageError(source + ": the recorded assignment has " +
                       std::to_string(solution.assignment.size()) + " entries, not one per " +
                       "variable of " + instance + " (" + std::to_string(challenge.variable_count) +
                       ")");
    const std::vector<uint8_t> values(solution.assignment.begin(), solution.assignment.end());
    // The index returned counts from 0 while the message counts from 1, so index 0 is reported as
    // clause 1.
    if (const std::optional<uint64_t> clause = sat::first_unsatisfied_clause(challenge, values))
      throw UsageError(source + ": the recorded assignment leaves clause " +
                       std::to_string(*clause + 1) + " of " + instance +
                       " unsatisfied; the line does not record a solved run");
  }
}

}  // namespace orvel
