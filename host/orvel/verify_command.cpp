// orvel verify: checks an assignment against a challenge's clauses.
#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>

#include "host/formats/input_error.h"
#include "host/formats/input_text.h"
#include "host/orvel/assignment_check.h"
#include "host/orvel/challenge_input.h"
#include "host/orvel/counted.h"
#include "host/orvel/solution_input.h"
#include "host/orvel/subcommands.h"
#include "host/orvel/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Reads a challenge and an assignment, compares them, and reports the result both in words and as
// an exit status. add_verify_command registers the two arguments, which the command-line parser
// stores in a shared VerifySettings, and the returned callback hands them to run_verify. There the
// challenge is loaded first, because parsing the assignment needs its variable count. Input that
// cannot be used leaves as a UsageError, while an unsatisfied clause is an ordinary result with
// status 1.
struct VerifySettings {
  std::string challenge;
  std::string solution;
};

// Existence alone decides, so a file named "0101" is read as a file and not taken as four digits.
// Standard input counts as a file too.
bool names_a_file(const std::string &argument) {
  struct stat info {};
  return argument == "-" || ::stat(argument.c_str(), &info) == 0;
}

int run_verify(const VerifySettings &settings) {
  // Standard input can be consumed only once, so one of the two would find it empty.
  if (settings.challenge == "-" && settings.solution == "-")
    throw UsageError("the challenge and the solution cannot both come from standard input");
  const sat::Challenge challenge = read_challenge_input(settings.challenge);
  // A SOLUTION that is no file is the solution text itself (a 0/1 string, a Solution form).
  std::string text = settings.solution;
  // Error messages use this name for literal text; it is replaced below once a file has been read.
  std::string name = "the SOLUTION argument";
  const bool from_file = names_a_file(settings.solution);
  if (from_file) {
    try {
      text = formats::read_input(settings.solution);
    } catch (const formats::InputError &error) {
      // Rethrown as UsageError so that an unreadable solution ends like any other bad argument.
      throw UsageError(error.what());
    }
    name = formats::display_name(settings.solution);
  }
  std::vector<uint8_t> assignment;
  try {
    assignment = parse_assignment(text, name, challenge.variable_count);
  } catch (const UsageError &error) {
    // The file was found and read, so the hint about a missing file would be false here.
    if (from_file) throw;
    // Most likely a mistyped file name rather than a solution text.
    throw UsageError(std::string(error.what()) + "; there is no file '" + settings.solution + "' either");
  }
  // Must come before the clause check, which pairs the challenge's variables with the entries of
  // the assignment.
  if (assignment.size() != challenge.variable_count)
    throw UsageError(name + ": the assignment has " + std::to_string(assignment.size()) +
                     " entries but the challenge has " + std::to_string(challenge.variable_count) + " variables");
  // Holds a zero-based index, printed with 1 added: index 0 is reported as clause 1.
  const std::optional<uint64_t> unsatisfied = first_unsatisfied_clause(challenge, assignment);
  if (unsatisfied) {
    std::printf("not satisfied: clause %llu of %llu (%s) has no true literal\n",
                static_cast<unsigned long long>(*unsatisfied + 1),
                static_cast<unsigned long long>(challenge.clauses.size()),
                clause_text(challenge.clauses[*unsatisfied]).c_str());
    return 1;
  }
  std::printf("satisfied: the assignment satisfies all %s\n", counted(challenge.clauses.size(), "clause").c_str());
  return 0;
}

}  // namespace

Subcommand add_verify_command(CLI::App &orvel) {
  // Shared ownership keeps the settings alive after this function returns: the options write into
  // them during parsing, and the callback's copy of the pointer reads them afterwards.
  auto settings = std::make_shared<VerifySettings>();
  CLI::App *command = orvel.add_subcommand("verify", "Check that an assignment satisfies every clause of a challenge");
  command->footer(
      "Exit status: 0 satisfied, 1 not (the first unsatisfied clause is named), 2 bad input.\n"
      "Examples:\n"
      "  orvel solve uf20.cnf --format competition > answer.txt; orvel verify uf20.cnf answer.txt\n"
      "  orvel verify uf20.cnf 01101001011010010110\n"
      "  orvel solve uf20.cnf --format json | orvel verify uf20.cnf -");
  command->add_option("CHALLENGE", settings->challenge,
                      "The challenge: DIMACS CNF (plain or gzip) or Challenge JSON; '-' for standard input.\n"
                      "Example: uf20.cnf")
      ->required();
  command->add_option("SOLUTION", settings->solution,
                      "The assignment, as a file ('-' for standard input) or as the text itself: 'v'\n"
                      "lines ending in 0 (variables not named are false), a Solution text form (base64\n"
                      "of gzip of the binary form), a SolutionData or 'orvel solve --format json'\n"
                      "object, or one 0/1 digit per variable. Example: answer.txt")
      ->required();
  return Subcommand{command, [settings] { return run_verify(*settings); }};
}

}  // namespace orvel
