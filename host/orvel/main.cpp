// orvel: the host tool. Parses the command line and runs the chosen subcommand.
#include <signal.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/orvel/commands/subcommands.h"
#include "host/orvel/support/output_file.h"
#include "host/orvel/support/usage_error.h"
#include "host/orvel/support/utf8_text.h"
#include "host/orvel/support/version.h"

namespace {

// Every subcommand, in the order of the help text. A new subcommand adds its file and one entry.
using SubcommandFactory = orvel::Subcommand (*)(CLI::App &);
constexpr SubcommandFactory kSubcommands[] = {
    orvel::add_generate_command, orvel::add_solve_command,  orvel::add_verify_command,
    orvel::add_bench_command,    orvel::add_report_command, orvel::add_help_command,
};

// Messages quote what inputs hold; each of their lines is escaped, so that binary input shows
// as \xNN instead of reaching the terminal raw.
int report(int status, const char *what) {
  std::string text;
  std::string_view rest = what;
  for (std::size_t end = rest.find('\n');; end = rest.find('\n')) {
    text += orvel::escape_for_message(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    text += '\n';
    rest.remove_prefix(end + 1);
  }
  std::fprintf(stderr, "orvel: error: %s\n", text.c_str());
  return status;
}

// What a command printed must reach its destination: a full disk or a closed pipe on standard
// output is a failure of the command (exit status 7), not a silent success.
int finish_standard_output(int status) {
  // A command's own last flush may have failed already: its errno is still the reason then.
  const int earlier = errno;
  errno = 0;
  if (std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return status;
  const int reason = errno != 0 ? errno : earlier;
  const std::string message = std::string("cannot write standard output: ") +
                              (reason != 0 ? std::strerror(reason) : "a write failed");
  return report(orvel::kExitOutputFailed, message.c_str());
}

}  // namespace

int main(int argc, char **argv) {
  // A closed pipe on an output is a write error that orvel reports (status 7), not a signal
  // that ends it before it can keep what it has.
  ::signal(SIGPIPE, SIG_IGN);
  // So is a file grown beyond `ulimit -f`: the write fails with EFBIG and is reported.
  ::signal(SIGXFSZ, SIG_IGN);
  CLI::App app("orvel: generate satisfiability challenges and run the drovane solver on them",
               "orvel");
  app.footer(
      "Each subcommand explains its options, with examples: orvel SUBCOMMAND --help.\n"
      "Examples:\n"
      "  orvel generate --seed 0100000000000000000000000000000000000000000000000000000000000000 "
      "\\\n"
      "                 --track variable_count=1000,clause_ratio_permille=4200 --output "
      "uf1000.cnf\n"
      "  orvel solve uf1000.cnf --format competition > answer.txt\n"
      "  orvel verify uf1000.cnf answer.txt\n"
      "  orvel bench --track variable_count=100,clause_ratio_permille=4200 --seeds 0..99 --plot "
      "phase.svg\n"
      "  orvel bench uf250/ --seeds 1..4 --output runs.jsonl && orvel report runs.jsonl --html "
      "runs.html\n"
      "  orvel help");
  // At most one subcommand; none at all is reported after parsing, so that an unknown word is
  // named as such rather than reported as a missing subcommand.
  app.require_subcommand(0, 1);
  app.set_version_flag("--version", std::string("orvel ") + orvel::kOrvelVersion,
                       "Print orvel's version and exit");
  app.failure_message([](const CLI::App *, const CLI::Error &error) {
    return "orvel: error: " + std::string(error.what()) +
           "\nRun with --help for more information.\n";
  });
  std::vector<orvel::Subcommand> subcommands;
  for (SubcommandFactory add : kSubcommands) subcommands.push_back(add(app));

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError &error) {
    // Help output is a success; every other parse error is a usage error.
    const int status = app.exit(error);
    return status == 0 ? 0 : orvel::kExitUsage;
  }

  try {
    for (const orvel::Subcommand &subcommand : subcommands)
      if (subcommand.command->parsed()) return finish_standard_output(subcommand.run());
  } catch (const orvel::OutputError &error) {
    return report(orvel::kExitOutputFailed, error.what());
  } catch (const orvel::UsageError &error) {
    return report(orvel::kExitUsage, error.what());
  } catch (const std::bad_alloc &) {
    return report(orvel::kExitFailure, "out of memory");
  } catch (const std::exception &error) {
    return report(orvel::kExitFailure, error.what());
  }
  std::string names;
  for (const orvel::Subcommand &subcommand : subcommands)
    names += (names.empty() ? "" : ", ") + subcommand.command->get_name();
  const std::string message =
      "no subcommand given (one of: " + names + ")\nRun with --help for more information.";
  return report(orvel::kExitUsage, message.c_str());
}
