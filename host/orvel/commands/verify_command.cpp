// orvel verify: checks an assignment against a challenge's clauses.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <span>
#include <string>

#include "challenges/satisfiability/assignment_check.h"
#include "host/formats/input_text.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/inputs/challenge_input.h"
#include "host/orvel/inputs/solution_input.h"
#include "host/orvel/support/counted.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Checks a given assignment against a challenge and tells the verdict by text and exit status.
// run_verify reads the challenge first, since its variable count is needed to parse the solution,
// then takes the solution from a file or from the argument itself, as names_a_file decides.
// first_unsatisfied_clause gives the verdict: 0 when there is no such clause, 1 when there is,
// with unnamed_in adding which variables the answer left out. Unusable input leaves by way of
// UsageError instead of a status.
struct VerifySettings {
  std::string challenge;
  std::string solution;
  InputLimit input_limit;
};

// Anything stat can find counts, a directory or FIFO too, so a solution text that happens to equal
// an existing path is read as that file.
bool names_a_file(const std::string &argument) {
  struct stat info {};
  return argument == "-" || ::stat(argument.c_str(), &info) == 0;
}

// " (the answer does not name variable 2)" when the clause fails for want of a value, so that
// an answer that leaves variables out is told from a wrong one.
std::string unnamed_in(std::span<const int32_t> clause, const std::vector<uint8_t> &named) {
  // An empty `named` means there is no record of which variables the answer gave, so nothing can
  // be said about omissions.
  if (named.empty()) return "";
  std::vector<uint64_t> variables;
  for (int32_t literal : clause) {
    // Widened to 64 bits before negating, because the lowest int32_t has no positive counterpart
    // in 32 bits: -2147483648 becomes 2147483648 here.
    const uint64_t variable =
        static_cast<uint64_t>(literal > 0 ? int64_t{literal} : -int64_t{literal});
    if (variable == 0 || variable > named.size() || named[variable - 1] != 0) continue;
    // Lists a variable once, in clause order. If only variable 2 is unnamed, the clause 2 -2 3
    // yields just 2.
    if (std::find(variables.begin(), variables.end(), variable) == variables.end())
      variables.push_back(variable);
  }
  if (variables.empty()) return "";
  std::string text = variables.size() == 1 ? " (the answer does not name variable "
                                           : " (the answer does not name variables ";
  // Names at most eight variables to keep the message short; with ten, the first eight are
  // followed by ", ...".
  for (std::size_t i = 0; i < variables.size() && i < 8; ++i)
    text += (i == 0 ? "" : ", ") + std::to_string(variables[i]);
  return text + (variables.size() > 8 ? ", ...)" : ")");
}

int run_verify(const VerifySettings &settings) {
  // Standard input can be read to its end only once, so the second reader would find nothing left.
  if (settings.challenge == "-" && settings.solution == "-")
    throw UsageError("the challenge and the solution cannot both come from standard input");
  const sat::Challenge challenge = read_challenge_input(settings.challenge, settings.input_limit);
  // A SOLUTION that is no file is the solution text itself (a 0/1 string, a Solution form).
  std::string text = settings.solution;
  std::string name = "the SOLUTION argument";
  // Kept in a variable so that the error handling below goes by the same answer that decided where
  // the text came from.
  const bool from_file = names_a_file(settings.solution);
  if (from_file) {
    text = read_input_text(settings.solution, settings.input_limit);
    name = formats::display_name(settings.solution);
  }
  Assignment assignment;
  try {
    assignment = parse_assignment(text, name, challenge.variable_count);
  } catch (const UsageError &error) {
    // For a real file the parser's message already names the source, so it passes on unchanged.
    if (from_file) throw;
    // Most likely a mistyped file name rather than a solution text.
    throw UsageError(std::string(error.what()) + "; there is no file '" + settings.solution +
                     "' either");
  }
  // A wrong length is bad input, not a failed check: 19 digits for 20 variables raise an error
  // rather than return 1. It also ensures a value for every variable before the clauses are looked
  // at.
  if (assignment.values.size() != challenge.variable_count)
    throw UsageError(name + ": the assignment has " +
                     counted(assignment.values.size(), "entry", "entries") +
                     " but the challenge has " + counted(challenge.variable_count, "variable"));
  // The result is a zero-based index, and the test below asks whether there is one, not whether it
  // is nonzero: index 0 is a failure of the first clause, printed as clause 1.
  const std::optional<uint64_t> unsatisfied =
      first_unsatisfied_clause(challenge, assignment.values, assignment.named);
  if (unsatisfied) {
    const auto clause = challenge.clauses[*unsatisfied];
    std::printf("not satisfied: clause %llu of %llu (%s) has no true literal%s\n",
                static_cast<unsigned long long>(*unsatisfied + 1),
                static_cast<unsigned long long>(challenge.clauses.size()),
                sat::clause_text(clause).c_str(), unnamed_in(clause, assignment.named).c_str());
    return 1;
  }
  std::printf("satisfied: the assignment satisfies all %s\n",
              counted(challenge.clauses.size(), "clause").c_str());
  return 0;
}

}  // namespace

// As the options are bound by reference, the closure's share of `settings` is what keeps them
// alive until parsing and the run are over.
Subcommand add_verify_command(CLI::App &orvel) {
  auto settings = std::make_shared<VerifySettings>();
  CLI::App *command = orvel.add_subcommand(
      "verify", "Check that an assignment satisfies every clause of a challenge");
  command->footer(
      "Exit status: 0 satisfied, 1 not (the first unsatisfied clause is named), 2 bad input.\n"
      "Examples:\n"
      "  orvel solve uf20.cnf --format competition > answer.txt; orvel verify uf20.cnf answer.txt\n"
      "  orvel verify uf20.cnf 01101001011010010110\n"
      "  minisat uf20.cnf result.txt; orvel verify uf20.cnf result.txt\n"
      "  orvel solve uf20.cnf --format json | orvel verify uf20.cnf -");
  command
      ->add_option(
          "CHALLENGE", settings->challenge,
          "The challenge: DIMACS CNF (plain, gzip, xz, lzma or bzip2) or Challenge JSON; '-'\n"
          "for standard input.\n"
          "Example: uf20.cnf")
      ->required();
  command
      ->add_option(
          "SOLUTION", settings->solution,
          "The assignment, as a file ('-' for standard input) or as the text itself: 'v'\n"
          "lines ending in 0, MiniSat's result ('SAT', then the literals ending in 0), a\n"
          "Solution text form (base64 of gzip of the binary form), a SolutionData or 'orvel\n"
          "solve --format json' object, or one 0/1 digit per variable. The literal forms may\n"
          "leave a variable out; it then has no value, and every clause needs a literal they\n"
          "name. Example: answer.txt")
      ->required();
  add_input_limit_option(command, settings->input_limit);
  return Subcommand{command, [settings] { return run_verify(*settings); }};
}

}  // namespace orvel
