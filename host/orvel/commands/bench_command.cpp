// orvel bench: a batch of generated instances or of instance files, every run in its own child
// process, J at a time, with one JSON line per run (and the settings that decide it) and a
// summary per row; with two plug-ins, both on every run and a comparison.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/instance_generator.h"
#include "challenges/satisfiability/seed_text.h"
#include "challenges/satisfiability/track.h"
#include "host/orvel/bench/batch_scheduler.h"
#include "host/orvel/bench/bench_comparison.h"
#include "host/orvel/bench/bench_inputs.h"
#include "host/orvel/bench/bench_plot.h"
#include "host/orvel/bench/bench_statistics.h"
#include "host/orvel/bench/progress_display.h"
#include "host/orvel/bench/result_lines.h"
#include "host/orvel/call/call_arguments.h"
#include "host/orvel/call/call_figures.h"
#include "host/orvel/call/call_report.h"
#include "host/orvel/call/isolated_call.h"
#include "host/orvel/call/outcome.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/commands/version.h"
#include "host/orvel/inputs/challenge_input.h"
#include "host/orvel/support/file_digest.h"
#include "host/orvel/support/file_identity.h"
#include "host/orvel/support/interrupt_signals.h"
#include "host/orvel/support/option_checks.h"
#include "host/orvel/support/output_file.h"
#include "host/orvel/support/processor_count.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

struct BenchSettings {
  std::vector<std::string> tracks;
  std::vector<std::string> inputs;  // FILE or DIR arguments
  std::optional<std::string> files;
  std::string seeds;
  unsigned jobs = 0;
  std::optional<std::string> output;
  bool resume = false;
  bool skip_unreadable = false;
  std::optional<std::string> plot;
  std::optional<std::string> shard;
  std::vector<std::string> from;
  InputLimit input_limit;
  CallArguments call;
};

struct SeedRange {
  uint64_t first = 0, last = 0;
};

struct Shard {
  uint64_t index = 1, count = 1;  // shard `index` of `count`, from 1
};

// The 32-byte seed that the integer k of a --seeds range stands for: k as an unsigned 64-bit
// little-endian integer in bytes 0 to 7, bytes 8 to 31 zero.
sat::Seed seed_of_index(uint64_t k) {
  sat::Seed seed{};
  for (unsigned b = 0; b < 8; ++b) seed[b] = static_cast<uint8_t>(k >> (8 * b));
  return seed;
}

bool parse_u64(std::string_view text, uint64_t &value) {
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

SeedRange parse_seeds(const std::string &text) {
  SeedRange range;
  const std::size_t dots = text.find("..");
  const bool ok = dots == std::string::npos
                      ? parse_u64(text, range.first) && (range.last = range.first, true)
                      : parse_u64(std::string_view(text).substr(0, dots), range.first) &&
                            parse_u64(std::string_view(text).substr(dots + 2), range.last);
  if (!ok)
    throw UsageError("--seeds '" + text + "': expected A..B (or one A), unsigned decimal integers");
  if (range.first > range.last)
    throw UsageError("--seeds '" + text + "': the range is empty (A is above B)");
  if (range.last - range.first >= (uint64_t{1} << 32))
    throw UsageError("--seeds '" + text + "': more than 2^32 seeds");
  return range;
}

Shard parse_shard(const std::string &text) {
  Shard shard;
  const std::size_t slash = text.find('/');
  if (slash == std::string::npos ||
      !parse_u64(std::string_view(text).substr(0, slash), shard.index) ||
      !parse_u64(std::string_view(text).substr(slash + 1), shard.count) || shard.count == 0 ||
      shard.index == 0 || shard.index > shard.count)
    throw UsageError("--shard '" + text + "': expected K/N with 1 <= K <= N, such as 2/8");
  return shard;
}

// One instance of the batch: a generated one (a track and a seed) or a file (with a seed of
// the range, or its own).
struct Instance {
  std::size_t track = SIZE_MAX;  // into the tracks, or SIZE_MAX for a file
  std::size_t file = SIZE_MAX;   // into the files
  std::optional<uint64_t> seed_index;
  sat::Seed seed{};
  std::size_t row = 0;  // the table row it belongs to, for the progress estimate
};

struct Job {
  std::size_t instance;
  std::size_t plugin;
};

struct LoadedPlugin {
  Plugin plugin;
  RunSettings settings;
  std::optional<FileIdentity> identity;  // of its file at load, checked before every run
};

RunSettings run_settings(const std::string &plugin_path, const CallSettings &call,
                         const CallArguments &arguments) {
  RunSettings s;
  s.plugin = plugin_path;
  try {
    s.plugin_sha256 = file_sha256_hex(plugin_path);
  } catch (const std::runtime_error &error) {
    throw UsageError(std::string("--plugin: ") + error.what());
  }
  s.fuel_budget = call.fuel;
  s.timeout_seconds = call.timeout_seconds;
  s.cpu_limit_seconds = static_cast<double>(call.cpu_limit_seconds);
  s.memory_limit_mib = arguments.memory_limit_mib;
  s.hyperparameters = call.hyperparameters;
  s.orvel_version = kOrvelVersion;
  return s;
}

// The record of a run before it runs: the instance, the seed and the settings, which make its
// run key.
BenchRecord run_record(const Instance &instance, const std::vector<sat::Track> &tracks,
                       const std::vector<std::string> &track_texts,
                       const std::vector<InstanceFile> &files, const RunSettings &settings) {
  BenchRecord r;
  if (instance.file == SIZE_MAX) {
    const sat::Track &track = tracks[instance.track];
    r.track = track_texts[instance.track];
    r.variable_count = track.variable_count;
    r.clause_ratio_permille = track.clause_ratio_permille;
    r.clause_count =
        sat::generator::clause_count(track.variable_count, track.clause_ratio_permille);
  } else {
    const InstanceFile &file = files[instance.file];
    r.file = file.path;
    r.directory = file.directory;
    r.variable_count = file.variable_count;
    r.clause_count = file.clause_count;
  }
  r.seed_index = instance.seed_index;
  r.seed = sat::seed_to_hex(instance.seed);
  r.settings = settings;
  return r;
}

// The same record with what the run gave.
BenchRecord make_record(BenchRecord r, const CallOutcome &outcome,
                        const sat::Challenge &no_challenge, double timeout) {
  const Outcome result = outcome_of(outcome);
  r.outcome = std::string(result.name());
  r.solved = result == Outcome::solved;
  take_call_figures(r, outcome);
  if (result != Outcome::solved && result != Outcome::unsolved) {
    // The clause of a faulty report is named by number only: the parent never built the instance.
    r.message = describe_outcome(outcome, no_challenge, timeout);
    if (!outcome.child_stderr_tail.empty()) {
      std::string tail = outcome.child_stderr_tail;
      while (!tail.empty() && tail.back() == '\n') tail.pop_back();
      const std::size_t last_line = tail.rfind('\n');
      r.message += "; standard error: " +
                   (last_line == std::string::npos ? tail : tail.substr(last_line + 1));
    }
  }
  return r;
}

void report_summary(const std::vector<BenchRecord> &records, const std::optional<PlotFiles> &plot,
                    std::FILE *out) {
  const std::vector<TrackSummary> summaries = summarize(records);
  std::fputs(summary_table(summaries).c_str(), out);
  if (plugin_labels(records).size() == 2) {
    std::fputs("\n", out);
    std::fputs(comparison_table(compare_plugins(records)).c_str(), out);
  }
  std::fflush(out);
  // A run killed from outside is no fault of the plug-in and no limit of a column, so the table
  // alone would not account for it.
  const auto killed = std::count_if(records.begin(), records.end(), [](const BenchRecord &r) {
    return recorded_outcome(r) == Outcome::killed;
  });
  if (killed != 0)
    std::fprintf(stderr,
                 "orvel: warning: %td of %zu runs %s killed by signal 9 from outside orvel (an "
                 "operator, or the "
                 "kernel's out-of-memory killer); they count as unsolved and in no column of the "
                 "table (outcome "
                 "'killed' in their lines)\n",
                 killed, records.size(), killed == 1 ? "was" : "were");
  if (plot)
    for (const std::string &line : draw_plots(summaries, records, *plot))
      std::fprintf(stderr, "orvel: %s\n", line.c_str());
}

int exit_status(const std::vector<BenchRecord> &records) {
  for (const BenchRecord &r : records)
    if (plugin_fault(r)) return kExitFailure;
  return 0;
}

// The runs already in the --output file of a resumed batch: made with the same settings, by the
// plug-ins of this batch. The file is cut back to its last whole line, so that what is appended
// starts on a line of its own.
ResultLines recorded_runs(const std::string &output, const std::vector<LoadedPlugin> &plugins) {
  if (::access(output.c_str(), F_OK) != 0) return {};
  ResultLines recorded = read_result_files({output}, stderr);
  for (std::size_t i = 0; i < recorded.records.size(); ++i) {
    const RunSettings &was = recorded.records[i].settings;
    const LoadedPlugin *same = nullptr;
    for (const LoadedPlugin &p : plugins)
      if (p.settings.plugin_sha256 == was.plugin_sha256) same = &p;
    const std::optional<std::string> difference =
        same ? settings_difference(was, same->settings, false)
             : settings_difference(was, plugins[0].settings, true);
    if (difference)
      throw UsageError(
          "--resume: " + recorded.sources[i] +
          " was run with other settings than this batch, which cannot be mixed: " + *difference);
  }
  if (recorded.cut_off) {
    // The cut-off line is an unfinished run; it runs again.
    if (::truncate(output.c_str(), static_cast<off_t>(recorded.whole_lines_size)) != 0)
      throw std::runtime_error("cannot cut the unfinished last line off " + output + ": " +
                               std::strerror(errno));
  }
  return recorded;
}

// A resumed batch is the batch that wrote the file, or one that extends it: a recorded run that
// this batch would not make (another seed range, other instances, another shard) would enter
// its table unasked, so it is refused, naming the line and the setting.
void refuse_runs_of_another_batch(const ResultLines &recorded,
                                  const std::set<std::string> &batch_runs,
                                  const BenchSettings &settings,
                                  const std::optional<SeedRange> &range) {
  const std::string &seeds = settings.seeds;
  std::set<std::string> batch_instances;
  for (const std::string &key : batch_runs) batch_instances.insert(key.substr(0, key.rfind('\n')));
  for (std::size_t i = 0; i < recorded.records.size(); ++i) {
    const BenchRecord &r = recorded.records[i];
    const std::string key = run_key(r);
    if (batch_runs.count(key)) continue;
    const std::string instance = r.file.empty() ? r.track : r.file;
    const std::string seed =
        r.seed_index ? "seed " + std::to_string(*r.seed_index) : "the file's own seed";
    const bool in_range =
        range ? r.seed_index && *r.seed_index >= range->first && *r.seed_index <= range->last
              : !r.seed_index;
    const std::string setting =
        !batch_instances.count(key.substr(0, key.rfind('\n')))
            ? "the instances (--track, FILE, DIR, --files) or --shard: " + instance +
                  " is not one of this batch's"
        : !in_range ? "--seeds: the run is not in " +
                          (seeds.empty() ? "a batch without --seeds" : "--seeds " + seeds)
                    : "--shard: the run is in another shard";
    throw UsageError("--resume: " + recorded.sources[i] + " holds the run of " + instance +
                     " with " + seed + ", which this batch does not make (" + setting +
                     "); resume a batch with the command that started it, or a wider --seeds");
  }
}

int run_bench(const BenchSettings &settings) {
  const std::optional<PlotFiles> plot =
      settings.plot ? std::optional(plot_files(*settings.plot)) : std::nullopt;
  if (plot && !gnuplot_available())
    throw UsageError(
        "--plot needs gnuplot, which is not installed (on Debian: apt-get install gnuplot-nox)");
  if (plot) check_plot_files(*plot);
  const bool file_batch = !settings.inputs.empty() || settings.files;
  if (!settings.from.empty()) {
    if (!settings.tracks.empty() || !settings.seeds.empty() || file_batch)
      throw UsageError(
          "--from summarises existing results; it does not take --track, --seeds or files");
    // These would be dropped without a word: --from writes no result lines and runs nothing.
    if (settings.output || settings.resume || settings.shard)
      throw UsageError(
          "--from summarises existing results and writes no result lines; it does not take "
          "--output, "
          "--resume or --shard");
    const ResultLines lines = read_result_files(settings.from, stderr);
    report_summary(lines.records, plot, stdout);
    return 0;
  }
  if (file_batch && !settings.tracks.empty())
    throw UsageError("a batch runs either --track instances or files, not both");
  if (!file_batch && (settings.tracks.empty() || settings.seeds.empty()))
    throw UsageError(
        "a batch needs --track (one or more) and --seeds A..B, or instance files (FILE..., DIR or "
        "--files LIST)");
  if (settings.resume && (!settings.output || *settings.output == "-"))
    throw UsageError("--resume needs the --output FILE of the batch it completes");
  if (settings.call.plugins.size() > 2)
    throw UsageError("--plugin: give one plug-in, or two to compare them");

  std::vector<sat::Track> tracks;
  for (const std::string &text : settings.tracks) {
    try {
      tracks.push_back(sat::read_track(text));
    } catch (const sat::ChallengeError &error) {
      throw UsageError(std::string("--track: ") + error.what());
    }
  }
  const std::optional<SeedRange> seeds =
      settings.seeds.empty() ? std::nullopt : std::optional(parse_seeds(settings.seeds));
  const Shard shard = settings.shard ? parse_shard(*settings.shard) : Shard{};
  const CallSettings base = call_settings(settings.call);
  std::vector<std::string> skipped;  // the unreadable inputs that --skip-unreadable leaves out
  const std::vector<InstanceFile> files =
      file_batch ? collect_instance_files(settings.inputs, settings.files, settings.input_limit,
                                          stderr, settings.skip_unreadable ? &skipped : nullptr)
                 : std::vector<InstanceFile>{};
  for (const std::string &reason : skipped)
    std::fprintf(stderr, "orvel: warning: skipped (--skip-unreadable): %s\n", reason.c_str());

  // The batch in its fixed order (row by row, seed by seed); a shard keeps every N-th instance,
  // with the runs of every plug-in on it.
  std::vector<Instance> instances;
  std::vector<std::string> rows;
  uint64_t position = 0;
  auto add = [&](Instance instance, const std::string &row) {
    if (rows.empty() || rows.back() != row) rows.push_back(row);
    instance.row = rows.size() - 1;
    if (position++ % shard.count == shard.index - 1) instances.push_back(instance);
  };
  auto each_seed = [&](Instance instance, const std::string &row) {
    if (!seeds) return add(instance, row);
    for (uint64_t k = seeds->first;; ++k) {
      instance.seed_index = k;
      instance.seed = seed_of_index(k);
      add(instance, row);
      if (k == seeds->last) break;
    }
  };
  for (std::size_t t = 0; t < tracks.size(); ++t)
    each_seed(Instance{t, SIZE_MAX, std::nullopt, {}, 0}, settings.tracks[t]);
  for (std::size_t f = 0; f < files.size(); ++f)
    each_seed(Instance{SIZE_MAX, f, std::nullopt, files[f].seed, 0},
              files[f].directory.empty() ? files[f].path : files[f].directory);

  std::vector<LoadedPlugin> plugins;
  std::vector<std::optional<std::string>> names;
  for (const std::string &name : settings.call.plugins) names.emplace_back(name);
  if (names.empty()) names.emplace_back(std::nullopt);
  for (const std::optional<std::string> &name : names) {
    std::optional<Plugin> plugin = load_plugin_or_report(name);
    if (!plugin) return kExitPluginNotLoaded;
    RunSettings run = run_settings(plugin->path(), base, settings.call);
    if (name) run.plugin = *name;
    if (names.size() > 1) run.plugin_position = plugins.size();
    for (const LoadedPlugin &other : plugins)
      if (other.settings.plugin_sha256 == run.plugin_sha256)
        throw UsageError("--plugin " + other.settings.plugin + " and --plugin " + run.plugin +
                         " are the same build (the same SHA-256); there is nothing to compare");
    const std::optional<FileIdentity> identity = identity_of(plugin->path());
    plugins.push_back(LoadedPlugin{*plugin, run, identity});
  }

  // A resumed batch skips the runs its output already holds.
  ResultLines recorded;
  if (settings.resume) recorded = recorded_runs(*settings.output, plugins);
  std::set<std::string> done_runs;
  for (const BenchRecord &r : recorded.records) done_runs.insert(run_key(r));

  const sat::Challenge no_challenge;
  CallSettings call = base;
  call.keep_assignments = false;
  std::vector<Job> jobs;
  std::set<std::string> batch_runs;
  for (std::size_t i = 0; i < instances.size(); ++i)
    for (std::size_t p = 0; p < plugins.size(); ++p) {
      const std::string key =
          run_key(run_record(instances[i], tracks, settings.tracks, files, plugins[p].settings));
      batch_runs.insert(key);
      if (!done_runs.count(key)) jobs.push_back(Job{i, p});
    }
  refuse_runs_of_another_batch(recorded, batch_runs, settings, seeds);
  if (settings.resume)
    std::fprintf(stderr, "orvel: %zu runs already in %s, %zu to run\n", recorded.records.size(),
                 settings.output->c_str(), jobs.size());

  // Jobs start interleaved over the rows (the first run of every row, then the second, ...), so
  // that costly rows show in the progress estimate from the start; the lines are still written
  // in batch order.
  std::vector<std::size_t> start_order(jobs.size());
  {
    std::vector<std::vector<std::size_t>> by_row(rows.size());
    for (std::size_t j = 0; j < jobs.size(); ++j)
      by_row[instances[jobs[j].instance].row].push_back(j);
    std::size_t next = 0;
    for (std::size_t round = 0; next < jobs.size(); ++round)
      for (const std::vector<std::size_t> &row : by_row)
        if (round < row.size()) start_order[next++] = row[round];
  }
  std::vector<std::size_t> row_sizes(rows.size(), 0);
  for (const Job &job : jobs) ++row_sizes[instances[job.instance].row];

  // JSON lines to the --output file; with "--output -" to standard output, and then the table
  // goes to standard error.
  const bool lines_to_stdout = settings.output && *settings.output == "-";
  std::optional<OutputFile> lines;
  if (settings.output)
    lines.emplace(lines_to_stdout ? std::nullopt : settings.output,
                  settings.resume ? OutputFile::Mode::append : OutputFile::Mode::truncate);
  // A recorded last line without its newline counts as a run; the first appended line must not
  // run on from it.
  if (lines && recorded.unterminated) lines->write("\n");

  const unsigned processors = usable_processors();
  const unsigned parallel = settings.jobs != 0 ? settings.jobs : processors;
  if (settings.jobs > processors && call.timeout_seconds > 0)
    std::fprintf(
        stderr,
        "orvel: warning: --jobs %u is more than the %u processors this process may run on; with "
        "--timeout, calls that wait for a processor can time out, so the results depend on "
        "--jobs\n",
        settings.jobs, processors);

  std::vector<std::optional<BenchRecord>> records(jobs.size());
  ProgressDisplay progress(row_sizes);
  std::optional<std::string> output_failure, plugin_changed;
  InterruptSignals signals;

  BatchHooks hooks;
  hooks.start = [&](std::size_t started) {
    const Job job = jobs[start_order[started]];
    const Instance &instance = instances[job.instance];
    // The parent holds the instance: the child calls the plug-in on it, the parent checks the
    // reports against it.
    std::shared_ptr<sat::Challenge> challenge;
    if (instance.file == SIZE_MAX) {
      challenge = std::make_shared<sat::Challenge>(
          sat::Challenge::generate_instance(instance.seed, tracks[instance.track]));
    } else {
      challenge = std::make_shared<sat::Challenge>(
          read_challenge_input(files[instance.file].path, settings.input_limit));
      challenge->seed = instance.seed;
    }
    return std::make_unique<IsolatedCall>(
        plugins[job.plugin].plugin, call,
        std::shared_ptr<const sat::Challenge>(std::move(challenge)));
  };
  hooks.finished = [&](std::size_t started, CallOutcome &&outcome) {
    if (outcome.end == CallEnd::interrupted) return;  // not a result: --resume runs it again
    const std::size_t i = start_order[started];
    const Job job = jobs[i];
    records[i] = make_record(run_record(instances[job.instance], tracks, settings.tracks, files,
                                        plugins[job.plugin].settings),
                             outcome, no_challenge, call.timeout_seconds);
    progress.record(instances[job.instance].row, records[i]->solved, outcome.wall_seconds);
    // Each line as soon as its run ends: an interruption or a failure later loses none of it.
    if (!lines || output_failure) return;
    try {
      lines->write(
          to_json(*records[i]).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
          "\n");
    } catch (const OutputError &error) {
      output_failure = error.what();
    }
  };
  hooks.stop = [&] {
    if (InterruptSignals::received() != 0) return BatchStop::end_running;
    if (output_failure || plugin_changed) return BatchStop::finish_running;
    for (const LoadedPlugin &p : plugins)
      if (p.identity && identity_of(p.plugin.path()) != p.identity) {
        plugin_changed = p.plugin.path();
        return BatchStop::finish_running;
      }
    return BatchStop::none;
  };
  hooks.tick = [&] { progress.paint(); };
  hooks.note = [](const std::string &text) {
    std::fprintf(stderr, "orvel: note: %s\n", text.c_str());
  };
  const BatchProgress ran = run_batch(jobs.size(), parallel, hooks);
  progress.finish();
  if (lines && !output_failure) {
    try {
      lines->close();
    } catch (const OutputError &error) {
      output_failure = error.what();
    }
  }

  // The runs a resumed batch found recorded, then those it ran.
  std::vector<BenchRecord> finished = std::move(recorded.records);
  std::size_t ran_now = 0;
  for (std::optional<BenchRecord> &r : records)
    if (r) finished.push_back(std::move(*r)), ++ran_now;
  std::FILE *table = lines_to_stdout ? stderr : stdout;
  const int signal = InterruptSignals::received();
  const bool complete = ran_now == jobs.size();
  report_summary(finished, complete && !output_failure ? plot : std::nullopt, table);
  if (!skipped.empty())
    std::fprintf(stderr,
                 "orvel: warning: %zu unreadable input%s skipped (--skip-unreadable) and in no "
                 "row of the table:\n",
                 skipped.size(), skipped.size() == 1 ? " was" : "s were");
  for (const std::string &reason : skipped) std::fprintf(stderr, "  %s\n", reason.c_str());
  const std::string tally =
      std::to_string(ran_now) + " of " + std::to_string(jobs.size()) + " runs finished";
  if (signal != 0) {
    std::fprintf(
        table,
        "batch interrupted by %s: %s and are kept; %zu running calls were ended, %zu not started\n",
        signal == SIGINT ? "SIGINT" : "SIGTERM", tally.c_str(), ran.ended_unfinished,
        jobs.size() - ran.started);
    std::fflush(table);
    return InterruptSignals::exit_status(signal);
  }
  if (output_failure) {
    std::fprintf(stderr,
                 "orvel: error: %s; the batch stopped (%s, in the table above); the lines written "
                 "before the failure are kept\n",
                 output_failure->c_str(), tally.c_str());
    return kExitOutputFailed;
  }
  if (plugin_changed) {
    std::fprintf(
        stderr,
        "orvel: error: the plug-in file %s was replaced or changed during the batch; no run was "
        "started after that (%s, in the table above)\n",
        plugin_changed->c_str(), tally.c_str());
    return kExitFailure;
  }
  return exit_status(finished);
}

}  // namespace

Subcommand add_bench_command(CLI::App &orvel) {
  auto settings = std::make_shared<BenchSettings>();
  CLI::App *command = orvel.add_subcommand(
      "bench",
      "Run the plug-in on a batch of generated instances or files and summarise every row");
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
      "result is kept and shown; a second signal ends orvel at once; --resume completes it).\n"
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
  command
      ->add_option("--track", settings->tracks,
                   "A generator track; give it again for more tracks.\n"
                   "Example: --track variable_count=100,clause_ratio_permille=4200")
      ->type_name("TRACK");
  command
      ->add_option(
          "--seeds", settings->seeds,
          "The seed integers A to B, both included (or just A); each track, and each file,\n"
          "runs once per seed. Example: --seeds 0..99")
      ->type_name("A..B");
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
  command->add_flag(
      "--skip-unreadable", settings->skip_unreadable,
      "Leave out the instance files that cannot be read (missing, unreadable, not an\n"
      "instance) and run the rest; each is named before the runs and counted after the\n"
      "table. Without it, a batch with such files runs nothing and names them all.\n"
      "Example: orvel bench corpus/ --skip-unreadable");
  command->add_flag(
      "--resume", settings->resume,
      "Complete the batch whose --output FILE exists: the runs it holds (with the same\n"
      "settings) are skipped and the rest appended. Example: --output runs.jsonl --resume");
  command
      ->add_option(
          "--plot", settings->plot,
          "Draw solve rate and median fuel against the clause ratio as SVG, or PNG for a name\n"
          "ending in .png (needs gnuplot); beside it NAME-cactus (the solved runs sorted by\n"
          "fuel and by time) and NAME-rld (the fraction solved against the fuel budget). For\n"
          "files, NAME holds the cactus plot. Example: --plot phase.svg")
      ->type_name("FILE.svg");
  command
      ->add_option(
          "--shard", settings->shard,
          "Run only shard K of N: the jobs K, K+N, K+2N, ... of the batch, counted from 1,\n"
          "so that N machines each run one shard. Example: --shard 2/8")
      ->type_name("K/N");
  command
      ->add_option(
          "--from", settings->from,
          "Summarise (and plot) result lines already written by --output instead of running,\n"
          "for example the shards of a split batch. Example: --from shard-1.jsonl shard-2.jsonl")
      ->type_name("FILE")
      ->expected(1, -1);
  add_call_options(command, settings->call, true);
  add_input_limit_option(command, settings->input_limit);
  return Subcommand{command, [settings] { return run_bench(*settings); }};
}

}  // namespace orvel
