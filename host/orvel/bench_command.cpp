// orvel bench: a batch of generated instances, every one in its own child process, J at a time,
// with one JSON line per instance and a summary per track.
#include <signal.h>
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/instance_generator.h"
#include "challenges/satisfiability/seed_text.h"
#include "challenges/satisfiability/track.h"
#include "host/formats/input_error.h"
#include "host/formats/input_text.h"
#include "host/orvel/batch_scheduler.h"
#include "host/orvel/bench_plot.h"
#include "host/orvel/bench_statistics.h"
#include "host/orvel/call_arguments.h"
#include "host/orvel/call_report.h"
#include "host/orvel/file_identity.h"
#include "host/orvel/interrupt_signals.h"
#include "host/orvel/isolated_call.h"
#include "host/orvel/option_checks.h"
#include "host/orvel/output_file.h"
#include "host/orvel/processor_count.h"
#include "host/orvel/progress_display.h"
#include "host/orvel/subcommands.h"
#include "host/orvel/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Filled in by the option parser and read by run_bench. Seeds and shard stay as text until
// run_bench parses them; 0 jobs means the option was not given, and a non-empty `from` selects
// summarising instead of running.
struct BenchSettings {
  std::vector<std::string> tracks;
  std::string seeds;
  unsigned jobs = 0;
  std::optional<std::string> output;
  std::optional<std::string> plot;
  std::optional<std::string> shard;
  std::vector<std::string> from;
  CallArguments call;
};

// Both ends are included, so equal ends stand for one seed.
struct SeedRange {
  uint64_t first = 0, last = 0;
};

// The default, 1 of 1, is the whole batch.
struct Shard {
  uint64_t index = 1, count = 1;  // shard `index` of `count`, from 1
};

// The 32-byte seed that the integer k of a --seeds range stands for: k as an unsigned 64-bit
// little-endian integer in bytes 0 to 7, bytes 8 to 31 zero.
sat::Seed seed_of_index(uint64_t k) {
  sat::Seed seed{};
  // k = 258 is 0x0102, so byte 0 becomes 2, byte 1 becomes 1 and the rest stay 0.
  for (unsigned b = 0; b < 8; ++b) seed[b] = static_cast<uint8_t>(k >> (8 * b));
  return seed;
}

// Succeeds only if the whole text is one decimal number that fits in 64 bits: a sign, a space,
// trailing characters or an overflow gives false. `value` may already have been written then, as
// "12x" stores 12, so callers must not use it after a failure.
bool parse_u64(std::string_view text, uint64_t &value) {
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

// "0..99" gives 0 and 99, and "5" gives 5 and 5. The range returned is never empty, which the job
// loop in run_bench relies on.
SeedRange parse_seeds(const std::string &text) {
  SeedRange range;
  const std::size_t dots = text.find("..");
  // Without dots, the comma expression copies the parsed number to `last` and yields true; it runs
  // only when the parse succeeded.
  const bool ok = dots == std::string::npos
                      ? parse_u64(text, range.first) && (range.last = range.first, true)
                      : parse_u64(std::string_view(text).substr(0, dots), range.first) &&
                            parse_u64(std::string_view(text).substr(dots + 2), range.last);
  if (!ok) throw UsageError("--seeds '" + text + "': expected A..B (or one A), unsigned decimal integers");
  if (range.first > range.last) throw UsageError("--seeds '" + text + "': the range is empty (A is above B)");
  // The difference is one less than the number of seeds, so 0..4294967295, exactly 2^32 seeds,
  // still passes. Adding 1 first would overflow for the full 64-bit range, and the subtraction
  // itself relies on the order check above.
  if (range.last - range.first >= (uint64_t{1} << 32)) throw UsageError("--seeds '" + text + "': more than 2^32 seeds");
  return range;
}

// Refusing a count of 0 keeps the remainder taken in run_bench defined, and refusing an index of 0
// keeps its `index - 1` from wrapping.
Shard parse_shard(const std::string &text) {
  Shard shard;
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos || !parse_u64(std::string_view(text).substr(0, slash), shard.index) ||
      !parse_u64(std::string_view(text).substr(slash + 1), shard.count) || shard.count == 0 || shard.index == 0 ||
      shard.index > shard.count)
    throw UsageError("--shard '" + text + "': expected K/N with 1 <= K <= N, such as 2/8");
  return shard;
}

// `track` indexes both the parsed tracks and the texts in settings.tracks, which run_bench keeps
// in the same order.
struct Job {
  std::size_t track;
  uint64_t seed_index;
};

// The sizes come from the track and not from an instance, and the track's text is stored as the
// user gave it. Everything about the run itself is taken from `outcome`.
BenchRecord make_record(const sat::Track &track, const std::string &track_text, uint64_t seed_index,
                        const CallOutcome &outcome, const sat::Challenge &no_challenge, double timeout) {
  BenchRecord r;
  r.track = track_text;
  r.variable_count = track.variable_count;
  r.clause_ratio_permille = track.clause_ratio_permille;
  r.clause_count = sat::generator::clause_count(track.variable_count, track.clause_ratio_permille);
  r.seed_index = seed_index;
  r.seed = sat::seed_to_hex(seed_of_index(seed_index));
  r.outcome = outcome_name(outcome);
  r.solved = outcome.solved();
  // A call that ended without its globals being read leaves the fuel and memory fields as the
  // record's defaults, so they are not mistaken for measured values.
  if (outcome.have_globals) {
    r.fuel_consumed = outcome.fuel_consumed();
    r.total_memory_usage = outcome.globals.total_memory_usage;
    r.curr_memory_usage = outcome.globals.curr_memory_usage;
    r.max_memory_usage = outcome.globals.max_memory_usage;
  }
  // The signature has two possible sources, the globals or what the call printed, so it can be
  // present when the counters are not.
  if (outcome.have_globals || outcome.printed_signature) r.runtime_signature = outcome.runtime_signature();
  r.reports = outcome.reports;
  r.plugin_seconds = outcome.plugin_seconds;
  r.wall_seconds = outcome.wall_seconds;
  if (r.outcome != "solved" && r.outcome != "unsolved") {
    // The clause of a faulty report is named by number only: the parent never built the instance.
    r.message = describe_outcome(outcome, no_challenge, timeout);
    // Only the last line of the child's standard error is kept: after the trailing newlines are
    // removed, "a\nb\n" adds "b".
    if (!outcome.child_stderr_tail.empty()) {
      std::string tail = outcome.child_stderr_tail;
      while (!tail.empty() && tail.back() == '\n') tail.pop_back();
      const std::size_t last_line = tail.rfind('\n');
      r.message += "; standard error: " + (last_line == std::string::npos ? tail : tail.substr(last_line + 1));
    }
  }
  return r;
}

// Reads the files in the order given and appends to one list without removing repeats, so a file
// named twice is counted twice. The first bad line ends the whole reading, with its file and line
// number.
std::vector<BenchRecord> read_records(const std::vector<std::string> &files) {
  std::vector<BenchRecord> records;
  for (const std::string &file : files) {
    std::string text;
    try {
      text = formats::read_input(file);
    } catch (const formats::InputError &error) {
      throw UsageError(error.what());
    }
    std::size_t line_number = 0, pos = 0;
    while (pos < text.size()) {
      std::size_t end = text.find('\n', pos);
      // A last line without a newline is still read; `pos` then lies past the end and the loop
      // stops.
      if (end == std::string::npos) end = text.size();
      const std::string line = text.substr(pos, end - pos);
      pos = end + 1;
      ++line_number;
      // Skipped after the number was raised, so line numbers in errors count blank lines too.
      if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
      try {
        records.push_back(bench_record_from_json(nlohmann::json::parse(line)));
      } catch (const std::exception &error) {
        throw UsageError(formats::display_name(file) + ":" + std::to_string(line_number) +
                         ": not a result line of orvel bench: " + error.what());
      }
    }
  }
  return records;
}

void report_summary(const std::vector<BenchRecord> &records, const BenchSettings &settings, std::FILE *out,
                    bool plot = true) {
  const std::vector<TrackSummary> summaries = summarize(records);
  std::fputs(summary_table(summaries).c_str(), out);
  // Flushed before the plot is drawn, so that the table is out before gnuplot runs and before the
  // note on standard error.
  std::fflush(out);
  if (settings.plot && plot) {
    draw_plot(summaries, *settings.plot);
    std::fprintf(stderr, "orvel: plot written to %s\n", settings.plot->c_str());
  }
}

// Everything that can be refused from the arguments is checked first, then the plug-in is loaded,
// the output opened and the batch run through the hooks below. Results are gathered by job index,
// summarised even when the batch stopped early, and turned into an exit status at the end.
int run_bench(const BenchSettings &settings) {
  // Tested before anything runs, so that a long batch does not end without the plot that was asked
  // for.
  if (settings.plot && !gnuplot_available())
    throw UsageError("--plot needs gnuplot, which is not installed (on Debian: apt-get install gnuplot-nox)");
  // This branch returns before the plug-in is loaded, so results can be summarised on a machine
  // that does not have it.
  if (!settings.from.empty()) {
    if (!settings.tracks.empty() || !settings.seeds.empty())
      throw UsageError("--from summarises existing results; it does not take --track or --seeds");
    const std::vector<BenchRecord> records = read_records(settings.from);
    report_summary(records, settings, stdout);
    return 0;
  }
  if (settings.tracks.empty() || settings.seeds.empty())
    throw UsageError("a batch needs --track (one or more) and --seeds A..B");

  std::vector<sat::Track> tracks;
  for (const std::string &text : settings.tracks) {
    try {
      tracks.push_back(sat::read_track(text));
    } catch (const sat::ChallengeError &error) {
      throw UsageError(std::string("--track: ") + error.what());
    }
  }
  const SeedRange seeds = parse_seeds(settings.seeds);
  const Shard shard = settings.shard ? parse_shard(*settings.shard) : Shard{};
  const CallSettings base = call_settings(settings.call);

  // The batch in its fixed order (track by track, seed by seed); a shard keeps every N-th job.
  std::vector<Job> jobs;
  // The position runs on across tracks and does not restart with each. With two tracks, seeds 0..2
  // and shard 2/3, positions 1 and 4 are kept: seed 1 of the first track and seed 1 of the second.
  uint64_t position = 0;
  for (std::size_t t = 0; t < tracks.size(); ++t)
    for (uint64_t k = seeds.first;; ++k) {
      if (position++ % shard.count == shard.index - 1) jobs.push_back(Job{t, k});
      // Tested after the body so that a range ending at UINT64_MAX stops instead of wrapping.
      if (k == seeds.last) break;
    }

  // Loaded before the output is opened, so a plug-in that cannot be loaded leaves an existing
  // output file as it was.
  const std::optional<Plugin> plugin = load_plugin_or_report(settings.call);
  if (!plugin) return kExitPluginNotLoaded;
  // Kept to notice a plug-in file replaced during the batch. When no identity can be had, the
  // check in the stop hook is skipped.
  const std::optional<FileIdentity> plugin_identity = identity_of(plugin->path());

  // JSON lines to the --output file; with "--output -" to standard output, and then the table
  // goes to standard error.
  const bool lines_to_stdout = settings.output && *settings.output == "-";
  std::optional<OutputFile> lines;
  // An empty optional passed to OutputFile stands for standard output.
  if (settings.output) lines.emplace(lines_to_stdout ? std::nullopt : settings.output);

  CallSettings call = base;
  // The records made here hold no assignment, so the calls need not keep theirs.
  call.keep_assignments = false;
  const unsigned processors = usable_processors();
  const unsigned parallel = settings.jobs != 0 ? settings.jobs : processors;
  // 0 jobs, the default, never exceeds the processors. Without a timeout, waiting for a processor
  // only lengthens the wall time, so no warning is given.
  if (settings.jobs > processors && call.timeout_seconds > 0)
    std::fprintf(stderr,
                 "orvel: warning: --jobs %u is more than the %u processors this process may run on; with "
                 "--timeout, calls that wait for a processor can time out, so the results depend on --jobs\n",
                 settings.jobs, processors);

  // One slot per job: calls end in any order, but the summary reads the slots in batch order. A
  // slot still empty after the batch marks a run that did not finish.
  std::vector<std::optional<BenchRecord>> records(jobs.size());
  ProgressDisplay progress(jobs.size());
  // An empty instance for describe_outcome, since the real one was handed to the call and is not
  // available to the finished hook.
  const sat::Challenge no_challenge;
  std::optional<std::string> output_failure, plugin_changed;
  InterruptSignals signals;

  // The hooks capture the locals above by reference, so those must live until run_batch returns.
  BatchHooks hooks;
  // Each instance is generated when its job starts and not up front, so the whole batch is never
  // in memory at once. The call takes over the pointer to it.
  hooks.start = [&](std::size_t i) {
    const Job job = jobs[i];
    // The parent holds the instance: the child calls the plug-in on it, the parent checks the
    // reports against it.
    auto challenge = std::make_shared<const sat::Challenge>(
        sat::Challenge::generate_instance(seed_of_index(job.seed_index), tracks[job.track]));
    return std::make_unique<IsolatedCall>(*plugin, call, std::move(challenge));
  };
  hooks.finished = [&](std::size_t i, CallOutcome &&outcome) {
    if (outcome.end == CallEnd::interrupted) return;  // not a result: --resume runs it again
    const Job job = jobs[i];
    records[i] = make_record(tracks[job.track], settings.tracks[job.track], job.seed_index, outcome, no_challenge,
                             call.timeout_seconds);
    progress.record(records[i]->solved);
    // Each line as soon as its run ends: an interruption or a failure later loses none of it.
    if (!lines || output_failure) return;
    try {
      // The message can quote a child's standard error, which may not be UTF-8; the default error
      // handling of dump would throw on it, so bad bytes are replaced.
      lines->write(to_json(*records[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
    } catch (const OutputError &error) {
      // Remembered instead of thrown, so the calls already running can finish and still reach the
      // table. The stop hook reads it, and no further line is written.
      output_failure = error.what();
    }
  };
  hooks.stop = [&] {
    // Signals are tested first, so one that arrives while the batch is winding down after another
    // failure still ends the running calls.
    if (InterruptSignals::received() != 0) return BatchStop::end_running;
    if (output_failure || plugin_changed) return BatchStop::finish_running;
    // A file that can no longer be identified also compares unequal to the first identity. The
    // change is stored, so putting the old file back does not restart the batch.
    if (plugin_identity && identity_of(plugin->path()) != plugin_identity) {
      plugin_changed = plugin->path();
      return BatchStop::finish_running;
    }
    return BatchStop::none;
  };
  hooks.tick = [&] { progress.paint(); };
  hooks.note = [](const std::string &text) { std::fprintf(stderr, "orvel: note: %s\n", text.c_str()); };
  const BatchProgress ran = run_batch(jobs.size(), parallel, hooks);
  progress.finish();
  // Closing can fail too, and that counts as an output failure. It happens before the summary so
  // that the plot and the exit status take it into account.
  if (lines && !output_failure) {
    try {
      lines->close();
    } catch (const OutputError &error) {
      output_failure = error.what();
    }
  }

  std::vector<BenchRecord> finished;
  // Drops the empty slots and keeps the batch order.
  for (std::optional<BenchRecord> &r : records)
    if (r) finished.push_back(std::move(*r));
  std::FILE *table = lines_to_stdout ? stderr : stdout;
  const int signal = InterruptSignals::received();
  const bool complete = finished.size() == jobs.size();
  // A partial batch still gets its table but no plot, so an existing plot is not replaced by one
  // of incomplete results.
  report_summary(finished, settings, table, complete && !output_failure);
  const std::string tally = std::to_string(finished.size()) + " of " + std::to_string(jobs.size()) + " runs finished";
  // The endings are tested in a fixed order: a signal outranks an output failure, which outranks a
  // changed plug-in, which outranks a fault in a single run. Each of the first three returns with
  // its own message.
  if (signal != 0) {
    std::fprintf(table, "batch interrupted by %s: %s and are kept; %zu running calls were ended, %zu not started\n",
                 signal == SIGINT ? "SIGINT" : "SIGTERM", tally.c_str(),
                 ran.ended_unfinished, jobs.size() - ran.started);
    std::fflush(table);
    return InterruptSignals::exit_status(signal);
  }
  if (output_failure) {
    std::fprintf(stderr, "orvel: error: %s; the batch stopped (%s, in the table above); the lines written "
                 "before the failure are kept\n", output_failure->c_str(), tally.c_str());
    return kExitOutputFailed;
  }
  if (plugin_changed) {
    std::fprintf(stderr, "orvel: error: the plug-in file %s was replaced or changed during the batch; no run was "
                 "started after that (%s, in the table above)\n", plugin_changed->c_str(), tally.c_str());
    return kExitFailure;
  }
  // Reached only when no signal, output failure or plug-in change was seen; one run that
  // is_plugin_fault accepts is enough for the failure status.
  for (const BenchRecord &r : finished)
    if (is_plugin_fault(r.outcome)) return kExitFailure;
  return 0;
}

}  // namespace

Subcommand add_bench_command(CLI::App &orvel) {
  // The parser writes into this object after the function has returned, so it is shared with the
  // callback, whose copy of the pointer keeps it alive.
  auto settings = std::make_shared<BenchSettings>();
  CLI::App *command = orvel.add_subcommand("bench", "Run the plug-in on a batch of generated instances and summarise every track");
  command->footer(
      "Every instance runs in its own child process. The summary per track gives the solve rate,\n"
      "the median and 90th percentile of fuel and time, and the peak memory.\n"
      "Seed k of a --seeds range stands for the 32-byte seed with k as an unsigned 64-bit\n"
      "little-endian integer in bytes 0 to 7 and zero in bytes 8 to 31 (seed 5 is 0500...00).\n"
      "Exit status: 0 when every call ran (solved or not, out of fuel, time or memory), 1 when\n"
      "the plug-in failed on some instance (or its file changed during the batch), 2 bad\n"
      "arguments, 3 the plug-in cannot be loaded, 7 the --output file could not be written\n"
      "(the batch stops starting runs; the lines written and the table of what ran are kept),\n"
      "130 or 143 interrupted by SIGINT or SIGTERM (running calls are ended, every finished\n"
      "result is kept and shown; a second signal ends orvel at once).\n"
      "Examples:\n"
      "  orvel bench --track variable_count=100,clause_ratio_permille=4200 --seeds 0..99\n"
      "  orvel bench --track variable_count=200,clause_ratio_permille=3800 \\\n"
      "              --track variable_count=200,clause_ratio_permille=4300 --seeds 1..50 \\\n"
      "              --output results.jsonl --plot phase.svg\n"
      "  orvel bench --track variable_count=500,clause_ratio_permille=4200 --seeds 0..999 \\\n"
      "              --shard 3/8 --output shard-3.jsonl     # one of eight machines\n"
      "  orvel bench --from shard-*.jsonl --plot phase.svg  # the summary of all shards");
  command->add_option("--track", settings->tracks,
                      "A generator track; give it again for more tracks.\n"
                      "Example: --track variable_count=100,clause_ratio_permille=4200")
      ->type_name("TRACK");
  command->add_option("--seeds", settings->seeds,
                      "The seed integers A to B, both included (or just A).\n"
                      "Example: --seeds 0..99")
      ->type_name("A..B");
  // The check refuses 0, which leaves 0 free to mean that the option was not given.
  command->add_option("--jobs", settings->jobs,
                      "Calls running at the same time (default: the processors this process may run on,\n"
                      "from its affinity and its cgroup's quota). Example: --jobs 4")
      ->type_name("J")
      ->check(whole_number_check(1, UINT32_MAX));
  command->add_option("--output", settings->output,
                      "Write one JSON line per instance (seed, track, outcome, solved, fuel, signature,\n"
                      "memory counters, times) to FILE as each run ends; '-' for standard output (the\n"
                      "table then goes to standard error). An existing FILE is overwritten in place,\n"
                      "never removed. Example: --output results.jsonl")
      ->type_name("FILE");
  command->add_option("--plot", settings->plot,
                      "Draw solve rate and median fuel against the clause ratio as SVG, or PNG for a name\n"
                      "ending in .png (needs gnuplot).\n"
                      "Example: --plot phase.svg")
      ->type_name("FILE.svg");
  command->add_option("--shard", settings->shard,
                      "Run only shard K of N: the jobs K, K+N, K+2N, ... of the batch, counted from 1,\n"
                      "so that N machines each run one shard. Example: --shard 2/8")
      ->type_name("K/N");
  // Takes one or more names after a single --from, so a pattern that the shell expands to many
  // files works.
  command->add_option("--from", settings->from,
                      "Summarise (and plot) result lines already written by --output instead of running,\n"
                      "for example the shards of a split batch. Example: --from shard-1.jsonl shard-2.jsonl")
      ->type_name("FILE")
      ->expected(1, -1);
  add_call_options(command, settings->call);
  // run_bench is called only through this callback, after parsing, and so sees the settings filled
  // in.
  return Subcommand{command, [settings] { return run_bench(*settings); }};
}

}  // namespace orvel
