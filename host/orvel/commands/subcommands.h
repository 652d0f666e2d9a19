// The subcommands of orvel: each lives in its own file and registers itself with main through
// one function declared here.
#pragma once

#include <functional>

#include <CLI/CLI.hpp>

namespace orvel {

// A registered subcommand: its CLI11 node (options bound to the command's own settings) and
// what to run once the command line has been parsed and this subcommand chosen. `run` returns
// the exit status; it throws UsageError for a bad argument (status 2) and any other exception
// for a failure of the work itself (status 1).
struct Subcommand {
  CLI::App *command = nullptr;
  std::function<int()> run;
};

// orvel generate: an instance from a seed and a track, as DIMACS or JSON.
Subcommand add_generate_command(CLI::App &orvel);

// orvel solve: one call of the plug-in on a challenge, in a child process, every report checked.
Subcommand add_solve_command(CLI::App &orvel);

// orvel verify: whether an assignment satisfies every clause of a challenge.
Subcommand add_verify_command(CLI::App &orvel);

// orvel bench: a batch of generated instances, each in its own child process, with a summary.
Subcommand add_bench_command(CLI::App &orvel);

// orvel report: result lines of orvel bench as one HTML page.
Subcommand add_report_command(CLI::App &orvel);

// orvel help: the plug-in's own help text.
Subcommand add_help_command(CLI::App &orvel);

}  // namespace orvel
