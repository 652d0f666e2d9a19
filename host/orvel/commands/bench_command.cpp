// orvel bench: a batch of generated instances or of instance files, every run in its own child
// process, J at a time, with one JSON line per run (and the settings that decide it) and a
// summary per row; with two plug-ins, both on every run and a comparison. This file is the
// command line; the batch is planned in bench/batch_plan.h and run in bench/batch_run.h.
#include <cstdio>
#include <memory>
#include <optional>

#include "host/orvel/bench/batch_completeness.h"
#include "host/orvel/bench/batch_plan.h"
#include "host/orvel/bench/batch_run.h"
#include "host/orvel/bench/recorded_solutions.h"
#include "host/orvel/bench/result_lines.h"
#include "host/orvel/call/call_arguments.h"
#include "host/orvel/call/outcome.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/support/option_checks.h"

namespace orvel {
namespace {

// --from summarises result lines already written; every other form runs the batch its arguments
// plan.
int run_bench(const BenchSettings &settings) {
  // Done ahead of the branch because both forms draw plots; if it throws, no result file has been
  // read and no run planned.
  std::optional<PlotFiles> plot = checked_plot(settings);
  // The file list itself is the switch between the two forms. --from is registered with at least
  // one value, so the list is empty only when the option was not given.
  if (!settings.from.empty()) {
    check_from_arguments(settings);
    const ResultLines lines = read_result_files(settings.from, stderr);
    // Comes before the summary, so an exception thrown here ends the command with no table
    // printed.
    verify_recorded_solutions(lines, settings.input_limit);
    // Worked out before the table but acted on after it: the summary is printed either way, and
    // the message that follows can speak of "the table above".
    const std::optional<std::string> missing = missing_runs(lines, stderr);
    report_summary(lines.records, plot, stdout);
    if (!missing) return 0;
    // The table shows what the lines hold; a batch with runs missing is no complete result.
    std::fprintf(stderr,
                 "orvel: error: runs are missing: the table above is of the runs the lines hold, "
                 "not of the whole batch.\n%s"
                 "orvel: complete a shard by running its command again with --resume (the same "
                 "--shard and --output)\n",
                 missing->c_str());
    return kExitBatchIncomplete;
  }
  // plot can be moved from here because the --from branch, its other user, has returned on every
  // path.
  const std::optional<BatchPlan> plan = plan_batch(settings, std::move(plot));
  // No plan means that the plug-in could not be loaded, and the command ends before any run
  // starts.
  if (!plan) return kExitPluginNotLoaded;
  return run_planned_batch(*plan);
}

}  // namespace

// Declares the options and hands back the action to run. Nothing is checked or read from settings
// here: the parser fills the fields later, and run_bench sees them only when the returned function
// is called, which must be after parsing.
Subcommand add_bench_command(CLI::App &orvel) {
  // Shared, because the options keep references to these fields and are written to after this
  // function has returned. A local object would be gone by then.
  auto settings = std::make_shared<BenchSettings>();
  CLI::App *command = orvel.add_subcommand(
      "bench",
      "Run the plug-in on a batch of generated instances or files and summarise every row");
  // Users script against these statuses, so the text has to change together with the values
  // run_bench returns. 130 and 143 follow the shell's rule of 128 plus the signal number: SIGINT
  // is 2, SIGTERM 15. As a further example of the seed form, seed 256 has 00 in byte 0 and 01 in
  // byte 1, so it is written 000100...00.
  command->footer(
      "Every instance runs in its own child process. The summary per track (or file, or "
      "directory)\n"
      "gives the solve rate, the median and 90th percentile of fuel and time over all runs (an\n"
      "unsolved run as a lower bound), PAR-2 in time and fuel, and the peak memory. With two\n"
      "--plugin, both run on every instance and seed, and a comparison table follows.\n"
      "Seed k of a --seeds range stands for the 32-byte seed with k as an unsigned 64-bit\n"
      "little-endian integer in bytes 0 to 7 and zero in bytes 8 to 31 (seed 5 is 0500...00).\n"
      "Exit status: 0 when every call ran (solved or not, out of fuel, time or memory), 1 when\n"
      "the plug-in failed on some instance (or its file changed during the batch), 2 bad\n"
      "arguments, 3 the plug-in cannot be loaded, 7 the --output file could not be written\n"
      "(the batch stops starting runs; the lines written and the table of what ran are kept),\n"
      "130 or 143 interrupted by SIGINT or SIGTERM (running calls are ended, every finished\n"
      "result is kept and shown; a second signal ends orvel at once; --resume completes it);\n"
      "with --from, 8 when runs of the batch are in none of the files (they are named, by shard).\n"
      "Examples:\n"
      "  orvel bench --track variable_count=100,clause_ratio_permille=4200 --seeds 0..99\n"
      "  orvel bench --track variable_count=200,clause_ratio_permille=3800 \\\n"
      "              --track variable_count=200,clause_ratio_permille=4300 --seeds 1..50 \\\n"
      "              --output results.jsonl --plot phase.svg\n"
      "  orvel bench --track variable_count=500,clause_ratio_permille=4200 --seeds 0..999 \\\n"
      "              --shard 3/8 --output shard-3.jsonl     # one of eight machines\n"
      "  orvel bench --from shard-*.jsonl --plot phase.svg  # the summary of all shards\n"
      "  orvel bench benchmarks/ --seeds 1..5 --timeout 60 --output runs.jsonl --resume\n"
      "  orvel bench --files list.txt --plugin old.so --plugin new.so --plot compare.svg");
  // A name without dashes makes this a positional argument: words that belong to no option land
  // here.
  command
      ->add_option(
          "FILE", settings->inputs,
          "Instance files (DIMACS CNF or Challenge JSON, maybe compressed) or directories, whose\n"
          "*.cnf and *.dimacs files (also .gz, .xz, .bz2, .lzma) run, a row per directory.\n"
          "A file runs with its own seed unless --seeds is given.\n"
          "Example: orvel bench uf50-01.cnf uf50-02.cnf.gz satlib/")
      ->type_name("FILE|DIR");
  command
      ->add_option(
          "--files", settings->files,
          "A file naming one instance file per line (# starts a comment line), a row per file.\n"
          "Example: --files instances.txt")
      ->type_name("LIST");
  // The commas belong to the value. CLI11 splits a value only at a delimiter set on the option,
  // and none is set here, so one --track stays one string.
  command
      ->add_option("--track", settings->tracks,
                   "A generator track; give it again for more tracks.\n"
                   "Example: --track variable_count=100,clause_ratio_permille=4200")
      ->type_name("TRACK");
  // Both ends count, so 0..99 is 100 seeds, and with two tracks 200 runs for one plug-in.
  command
      ->add_option(
          "--seeds", settings->seeds,
          "The seed integers A to B, both included (or just A); each track, and each file,\n"
          "runs once per seed. Example: --seeds 0..99")
      ->type_name("A..B");
  // The check runs while the command line is parsed, with 1 as its lower bound: the default is
  // asked for by leaving the option out, not by --jobs 0.
  command
      ->add_option(
          "--jobs", settings->jobs,
          "Calls running at the same time (default: the processors this process may run on,\n"
          "from its affinity and its cgroup's quota). Example: --jobs 4")
      ->type_name("J")
      ->check(whole_number_check(1, UINT32_MAX));
  command
      ->add_option(
          "--output", settings->output,
          "Write one JSON line per run (seed, track or file, outcome, solved, fuel, signature,\n"
          "memory counters, times, and the settings: plug-in and its SHA-256, limits,\n"
          "hyperparameters, orvel version) to FILE as each run ends; '-' for standard output\n"
          "(the table then goes to standard error). An existing FILE is overwritten in place,\n"
          "never removed. Example: --output results.jsonl")
      ->type_name("FILE");
  command
      ->add_option(
          "--expected", settings->expected,
          "A file of 'instance verdict' lines (SAT, UNSAT or UNKNOWN; the instance by its path,\n"
          "its file name or its SHA-256), beside the files' own 'c status' comments; the table\n"
          "counts correct, wrong and unknown answers and takes the solve rate over the\n"
          "instances that can be solved. Example: --expected verdicts.txt")
      ->type_name("FILE");
  // The list also sets how many calls run at once: 0,2,4-7 names six processors (0, 2, 4, 5, 6 and
  // 7), so at most six calls.
  command
      ->add_option("--cores", settings->cores,
                   "Pin every call to one processor of the list, one call per processor at a time\n"
                   "(instead of --jobs); each line records its processor. Example: --cores 0,2,4-7")
      ->type_name("LIST");
  command->add_flag(
      "--skip-unreadable", settings->skip_unreadable,
      "Leave out the instance files that cannot be read (missing, unreadable, not an\n"
      "instance) and run the rest; each is named before the runs and counted after the\n"
      "table. Without it, a batch with such files runs nothing and names them all.\n"
      "Example: orvel bench corpus/ --skip-unreadable");
  // No needs() or excludes() ties this to --output, here or on the other options declared in this
  // function, so the parser itself lets any mix of them through. Rules about combinations have to
  // be applied after parsing, on the way from run_bench.
  command->add_flag(
      "--resume", settings->resume,
      "Complete the batch whose --output FILE exists: the runs it holds (with the same\n"
      "settings) are skipped and the rest appended. Example: --output runs.jsonl --resume");
  // With --plot phase.svg the further plots are named phase-cactus and phase-rld, so a batch of
  // tracks can write several files from one name.
  command
      ->add_option(
          "--plot", settings->plot,
          "Draw solve rate and median fuel against the clause ratio as SVG, or PNG for a name\n"
          "ending in .png (needs gnuplot); beside it NAME-cactus (the solved runs sorted by\n"
          "fuel and by time) and NAME-rld (the fraction solved against the fuel budget). For\n"
          "files, NAME holds the cactus plot. Example: --plot phase.svg")
      ->type_name("FILE.svg");
  // For instances of one size, --shard 2/8 takes the 2nd, 10th, 18th and so on. The split depends
  // on the whole batch, so every machine must be given the same instances and the same N.
  command
      ->add_option("--shard", settings->shard,
                   "Run only shard K of N (from 1), so that N machines each run one shard: the\n"
                   "instances are split by size (largest first, each to the shard with the fewest\n"
                   "clauses so far), so instances of one size go round: K, K+N, K+2N, ...\n"
                   "Example: --shard 2/8")
      ->type_name("K/N");
  // Takes one or more values without an upper limit, so that a pattern the shell has expanded,
  // such as shard-*.jsonl, arrives whole. It takes the words after it up to the next option.
  command
      ->add_option(
          "--from", settings->from,
          "Summarise (and plot) result lines already written by --output instead of running,\n"
          "for example the shards of a split batch. Example: --from shard-1.jsonl shard-2.jsonl")
      ->type_name("FILE")
      ->expected(1, -1);
  // These options write into the call member of the same shared settings, so they rely on the same
  // lifetime as the ones above.
  add_call_options(command, settings->call, true);
  // The limit matters to both forms: run_bench also passes it on when it verifies the solutions
  // recorded in --from files.
  add_input_limit_option(command, settings->input_limit);
  // The lambda holds its own copy of the shared pointer, which keeps the settings alive until the
  // command has run. Its result is the exit status of the command.
  return Subcommand{command, [settings] { return run_bench(*settings); }};
}

}  // namespace orvel
