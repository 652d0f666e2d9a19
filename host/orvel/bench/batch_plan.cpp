// The plan of a batch: the arguments' rules, the instances and their shard, the plug-ins, the
// runs a resumed output already holds, the start order and the parallelism.
#include "host/orvel/bench/batch_plan.h"

#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <set>
#include <stdexcept>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/instance_generator.h"
#include "challenges/satisfiability/seed_text.h"
#include "host/orvel/bench/expected_verdicts.h"
#include "host/orvel/bench/recorded_solutions.h"
#include "host/orvel/bench/shard_split.h"
#include "host/orvel/support/core_list.h"
#include "host/orvel/support/file_digest.h"
#include "host/orvel/support/processor_count.h"
#include "host/orvel/support/usage_error.h"
#include "host/orvel/support/version.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// Accepts the whole text or nothing: from_chars takes no sign or leading space for an unsigned
// value, the end test refuses "12x", and a number above 64 bits gives an error. `value` may have
// been written even when the result is false, as with "12x", so callers use it only after true.
bool parse_u64(std::string_view text, uint64_t &value) {
  const char *end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return !text.empty() && error == std::errc() && stop == end;
}

// plan_batch calls this first, so a wrong combination of arguments is refused before instance
// files are read or a plug-in is loaded.
void check_batch_arguments(const BenchSettings &settings) {
  const bool file_batch = !settings.inputs.empty() || settings.files;
  if (file_batch && !settings.tracks.empty())
    throw UsageError("a batch runs either --track instances or files, not both");
  if (!file_batch && (settings.tracks.empty() || settings.seeds.empty()))
    throw UsageError(
        "a batch needs --track (one or more) and --seeds A..B, or instance files (FILE..., DIR or "
        "--files LIST)");
  // A resume reads the output by its name and may cut its end off, which standard output ("-")
  // does not allow.
  if (settings.resume && (!settings.output || *settings.output == "-"))
    throw UsageError("--resume needs the --output FILE of the batch it completes");
  if (settings.call.plugins.size() > 2)
    throw UsageError("--plugin: give one plug-in, or two to compare them");
  if (settings.expected && !file_batch)
    throw UsageError(
        "--expected gives the verdicts of instance files; a batch of --track has none");
  // A `jobs` of 0 stands for no --jobs, which is why it passes here.
  if (settings.cores && settings.jobs != 0)
    throw UsageError("--cores runs one call per listed processor; it does not take --jobs");
}

// The verdicts of --expected FILE override the files' own "c status" comments (with a warning
// where they disagree); the lines that name no file of the batch are counted in a note.
void apply_expected_verdicts(const std::string &path, std::vector<InstanceFile> &files) {
  const std::vector<ExpectedVerdict> verdicts = read_expected_verdicts(path);
  // Holds addresses of entries in `verdicts`, so a verdict that matches two files counts once.
  // With 5 verdicts of which 3 were matched, the note speaks of 2 lines.
  std::set<const ExpectedVerdict *> used;
  for (InstanceFile &file : files) {
    const ExpectedVerdict *v = expected_verdict_of(
        verdicts, path, file.path, file.identity.content_sha256, file.identity.clauses_sha256);
    // A file without a verdict in the list keeps what its own status comment says, if it has one.
    if (!v) continue;
    used.insert(v);
    if (file.expected && *file.expected != v->verdict)
      std::fprintf(stderr,
                   "orvel: warning: %s says %s and the status comment of %s says %s; %s is "
                   "taken\n",
                   v->source.c_str(), v->verdict.c_str(), file.path.c_str(), file.expected->c_str(),
                   v->verdict.c_str());
    file.expected = v->verdict;
  }
  const std::size_t unused = verdicts.size() - used.size();
  if (unused != 0)
    std::fprintf(stderr, "orvel: note: %zu line%s of %s name%s no instance of this batch\n", unused,
                 unused == 1 ? "" : "s", path.c_str(), unused == 1 ? "s" : "");
}

RunSettings run_settings(const std::string &plugin_path, const CallSettings &call,
                         const CallArguments &arguments) {
  RunSettings s;
  s.plugin = plugin_path;
  try {
    // The digest stands for the plug-in from here on: load_plugins compares it to find equal
    // builds, recorded_runs to find which plug-in made a line, and plan_batch puts it in the
    // batch's plan.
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

// The plug-ins of --plugin (the default one without), each loaded, with its settings and the
// identity of its file; no value when one cannot be loaded.
std::optional<std::vector<LoadedPlugin>> load_plugins(const CallArguments &arguments,
                                                      const CallSettings &call) {
  std::vector<LoadedPlugin> plugins;
  std::vector<std::optional<std::string>> names;
  for (const std::string &name : arguments.plugins) names.emplace_back(name);
  // One entry without a value asks for the default plug-in, so the loop below runs at least once
  // and plan_batch has a plug-in at index 0.
  if (names.empty()) names.emplace_back(std::nullopt);
  for (const std::optional<std::string> &name : names) {
    std::optional<PluginFile> plugin = load_plugin_or_report(name);
    if (!plugin) return std::nullopt;
    RunSettings run = run_settings(plugin->path(), call, arguments);
    // The settings keep the name as it was given to --plugin; only the default plug-in is recorded
    // by the path it was loaded from.
    if (name) run.plugin = *name;
    // Set only when two plug-ins are compared. The size is read before this plug-in is added, so
    // the first gets 0 and the second 1.
    if (names.size() > 1) run.plugin_position = plugins.size();
    // recorded_runs tells plug-ins apart by this digest alone, so two names for one build could
    // not be separated when the batch is resumed.
    for (const LoadedPlugin &other : plugins)
      if (other.settings.plugin_sha256 == run.plugin_sha256)
        throw UsageError("--plugin " + other.settings.plugin + " and --plugin " + run.plugin +
                         " are the same build (the same SHA-256); there is nothing to compare");
    const std::optional<FileIdentity> identity = identity_of(plugin->path());
    plugins.push_back(LoadedPlugin{*plugin, run, identity});
  }
  return plugins;
}

// The runs already in the --output file of a resumed batch: made with the same settings, by the
// plug-ins of this batch. The file is cut back to its last whole line, so that what is appended
// starts on a line of its own.
ResultLines recorded_runs(const std::string &output, const std::vector<LoadedPlugin> &plugins,
                          const InputLimit &limit) {
  // With no output file yet nothing is recorded, and --resume runs the batch from its start.
  if (::access(output.c_str(), F_OK) != 0) return {};
  ResultLines recorded = read_result_files({output}, stderr);
  verify_recorded_solutions(recorded, limit);
  for (std::size_t i = 0; i < recorded.records.size(); ++i) {
    const RunSettings &was = recorded.records[i].settings;
    const LoadedPlugin *same = nullptr;
    // A line made by one of this batch's plug-ins is compared with that plug-in's settings. A line
    // of an unknown build has no such partner and is compared with the first plug-in's.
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
  // Reached only when the settings of all whole lines were accepted, so a refusal above leaves the
  // file uncut.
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
  // The text before a key's last newline serves as the instance's own key. It separates a run
  // whose instance is not in the batch from one whose instance is there but whose seed or shard
  // differs.
  for (const std::string &key : batch_runs) batch_instances.insert(key.substr(0, key.rfind('\n')));
  for (std::size_t i = 0; i < recorded.records.size(); ++i) {
    const BenchRecord &r = recorded.records[i];
    const std::string key = run_key(r);
    if (batch_runs.count(key)) continue;
    const std::string instance = r.file.empty() ? r.track : r.file;
    const std::string seed =
        r.seed_index ? "seed " + std::to_string(*r.seed_index) : "the file's own seed";
    // Both ends belong to the range: with --seeds 1..5 index 5 is inside and 6 is not. A run on
    // the file's own seed has no index, so it fits only a batch without --seeds.
    const bool in_range =
        range ? r.seed_index && *r.seed_index >= range->first && *r.seed_index <= range->last
              : !r.seed_index;
    // The first cause that fits is named. `batch_runs` holds this shard's runs alone, so an
    // instance that lies wholly in other shards looks like one that was not given, and the message
    // mentions --shard as well. Once instance and seed both fit, only the shard is left.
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

// Takes one job from each row in turn, so that all rows get results early instead of the first row
// being finished first. Rows holding jobs 0, 1, 2 and 3, 4 give the order 0, 3, 1, 4, 2. The
// values are indices into plan.jobs, which must be complete by then.
std::vector<std::size_t> interleaved_start_order(const BatchPlan &plan) {
  std::vector<std::vector<std::size_t>> by_row(plan.batch.rows.size());
  for (std::size_t j = 0; j < plan.jobs.size(); ++j)
    by_row[plan.batch.instances[plan.jobs[j].instance].row].push_back(j);
  std::vector<std::size_t> order(plan.jobs.size());
  std::size_t next = 0;
  // Each job is in exactly one row, so the rounds end when all are placed; a resumed batch with
  // nothing left to run makes no round.
  for (std::size_t round = 0; next < plan.jobs.size(); ++round)
    for (const std::vector<std::size_t> &row : by_row)
      if (round < row.size()) order[next++] = row[round];
  return order;
}

// A pipe or FIFO that gives nothing keeps the batch waiting no longer than a call's --timeout.
InputLimit input_limit(const BenchSettings &settings) {
  InputLimit limit = settings.input_limit;
  limit.wait_seconds = settings.call.timeout_seconds;
  return limit;
}

// Without --jobs there is one call per usable processor. A larger --jobs is warned about but
// obeyed: 16 jobs on 8 processors with a --timeout still run 16 at once.
unsigned calls_at_once(const BenchSettings &settings, const CallSettings &call) {
  const unsigned processors = usable_processors();
  if (settings.jobs > processors && call.timeout_seconds > 0)
    std::fprintf(
        stderr,
        "orvel: warning: --jobs %u is more than the %u processors this process may run on; with "
        "--timeout, calls that wait for a processor can time out, so the results depend on "
        "--jobs\n",
        settings.jobs, processors);
  return settings.jobs != 0 ? settings.jobs : processors;
}

}  // namespace

// "3..7" gives 3 to 7 and "7" gives 7 to 7. The text is split at the first "..", and what follows
// must be a whole number, so "1..2..3" is refused.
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
  // The difference is one less than the number of seeds, so 0..4294967295 passes with exactly 2^32
  // seeds and 0..4294967296 does not. Counting the seeds instead would overflow for the full
  // 64-bit range, and the subtraction needs A <= B, checked just above.
  if (range.last - range.first >= (uint64_t{1} << 32))
    throw UsageError("--seeds '" + text + "': more than 2^32 seeds");
  return range;
}

// The shard index counts from 1, so "0/4" and "5/4" are refused; batch_instances takes 1 off to
// compare it with the split.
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

// Writes the index into the first eight bytes, lowest byte first, and leaves the rest zero: 258
// gives the bytes 2, 1, 0 and so on. All 64 bits are kept, so different indices give different
// seeds.
sat::Seed seed_of_index(uint64_t k) {
  sat::Seed seed{};
  for (unsigned b = 0; b < 8; ++b) seed[b] = static_cast<uint8_t>(k >> (8 * b));
  return seed;
}

BatchInstances batch_instances(const BenchSettings &settings, Shard shard) {
  BatchInstances batch;
  batch.track_texts = settings.tracks;
  for (const std::string &text : settings.tracks) {
    try {
      batch.tracks.push_back(sat::read_track(text));
    } catch (const sat::ChallengeError &error) {
      throw UsageError(std::string("--track: ") + error.what());
    }
  }
  if (!settings.seeds.empty()) batch.seeds = parse_seeds(settings.seeds);
  const std::optional<SeedRange> &seeds = batch.seeds;
  if (!settings.inputs.empty() || settings.files)
    batch.files =
        collect_instance_files(settings.inputs, settings.files, input_limit(settings), stderr,
                               settings.skip_unreadable ? &batch.skipped : nullptr);
  for (const std::string &reason : batch.skipped)
    std::fprintf(stderr, "orvel: warning: skipped (--skip-unreadable): %s\n", reason.c_str());
  if (settings.expected) apply_expected_verdicts(*settings.expected, batch.files);

  // The plan of the whole batch, whose split decides which instances are this shard's.
  batch.shard = shard;
  batch.plan.split = kShardSplit;
  if (seeds) batch.plan.seeds = std::pair{seeds->first, seeds->last};
  // Tracks go in before files, the same order in which the loops at the end call `add`. The split
  // is looked up by position, so changing one order without the other would give instances to the
  // wrong shards.
  for (std::size_t t = 0; t < batch.tracks.size(); ++t)
    batch.plan.instances.push_back(
        PlannedInstance{batch.track_texts[t], "", "",
                        sat::generator::clause_count(batch.tracks[t].variable_count,
                                                     batch.tracks[t].clause_ratio_permille),
                        ""});
  for (const InstanceFile &file : batch.files)
    batch.plan.instances.push_back(PlannedInstance{"", file.path, file.directory, file.clause_count,
                                                   sat::seed_to_hex(file.seed)});
  // Computed over the whole batch, so that each shard's process arrives at the same split. The
  // plan has no plug-ins yet here, while missing_runs repeats the split from a plan that has them,
  // so the split must not depend on the plug-ins.
  const std::vector<uint64_t> shards = unit_shards(batch.plan, plan_units(batch.plan), shard.count);

  uint64_t position = 0;
  // Position and row advance for instances of other shards too; only the last line leaves those
  // out. For shard 2/8 it keeps the positions whose split value is 1. A row may therefore have no
  // instance in this shard.
  auto add = [&](Instance instance, const std::string &row) {
    // Only the row before is compared, so files of one directory share a row as long as they
    // follow one another.
    if (batch.rows.empty() || batch.rows.back() != row) batch.rows.push_back(row);
    instance.row = batch.rows.size() - 1;
    instance.position = position++;
    if (shards[instance.position] == shard.index - 1) batch.instances.push_back(instance);
  };
  auto each_seed = [&](Instance instance, const std::string &row) {
    // Without --seeds a file is run once, on the seed it was read with.
    if (!seeds) return add(instance, row);
    for (uint64_t k = seeds->first;; ++k) {
      instance.seed_index = k;
      instance.seed = seed_of_index(k);
      add(instance, row);
      // Leaves before the increment: a loop condition of k <= last would not end for a last seed
      // of 2^64-1, where ++k wraps to 0.
      if (k == seeds->last) break;
    }
  };
  // SIZE_MAX marks the index that does not apply. record_of and challenge_of test `file` for it to
  // tell a track's instance from a file's.
  for (std::size_t t = 0; t < batch.tracks.size(); ++t)
    each_seed(Instance{t, SIZE_MAX, std::nullopt, {}, 0, 0}, settings.tracks[t]);
  // A file found through a directory is counted in the directory's row, a file without one in a
  // row of its own.
  for (std::size_t f = 0; f < batch.files.size(); ++f)
    each_seed(Instance{SIZE_MAX, f, std::nullopt, batch.files[f].seed, 0, 0},
              batch.files[f].directory.empty() ? batch.files[f].path : batch.files[f].directory);
  return batch;
}

// No value means that no plot was asked for; a plot that cannot be made for want of gnuplot is a
// UsageError instead.
std::optional<PlotFiles> checked_plot(const BenchSettings &settings) {
  if (!settings.plot) return std::nullopt;
  const PlotFiles plot = plot_files(*settings.plot);
  if (!gnuplot_available())
    throw UsageError(
        "--plot needs gnuplot, which is not installed (on Debian: apt-get install gnuplot-nox)");
  check_plot_files(plot);
  return plot;
}

void check_from_arguments(const BenchSettings &settings) {
  const bool file_batch = !settings.inputs.empty() || settings.files;
  if (!settings.tracks.empty() || !settings.seeds.empty() || file_batch)
    throw UsageError(
        "--from summarises existing results; it does not take --track, --seeds or files");
  // These would be dropped without a word: --from writes no result lines and runs nothing.
  if (settings.output || settings.resume || settings.shard)
    throw UsageError(
        "--from summarises existing results and writes no result lines; it does not take "
        "--output, "
        "--resume or --shard");
}

// Returns no value only when a plug-in cannot be loaded; other failures throw. The order matters:
// the digest needs the instances and the plug-ins, the run keys come from records that carry
// settings and digest, and the start order needs the finished job list.
std::optional<BatchPlan> plan_batch(const BenchSettings &settings, std::optional<PlotFiles> plot) {
  check_batch_arguments(settings);
  BatchPlan plan;
  plan.call = call_settings(settings.call);
  plan.batch = batch_instances(settings, settings.shard ? parse_shard(*settings.shard) : Shard{});
  std::optional<std::vector<LoadedPlugin>> plugins = load_plugins(settings.call, plan.call);
  if (!plugins) return std::nullopt;
  plan.plugins = std::move(*plugins);
  for (const LoadedPlugin &p : plan.plugins)
    plan.batch.plan.plugins.push_back(p.settings.plugin_sha256);
  // The plan describes the whole batch and says nothing of this process's shard, so all shards of
  // a batch write the same digest, by which missing_runs brings their lines together.
  plan.batch_digest = plan_digest(plan.batch.plan);

  // A resumed batch skips the runs its output already holds.
  if (settings.resume)
    plan.recorded = recorded_runs(*settings.output, plan.plugins, input_limit(settings));
  // Empty without --resume, so that each run of the batch becomes a job.
  std::set<std::string> done_runs;
  for (const BenchRecord &r : plan.recorded.records) done_runs.insert(run_key(r));
  std::set<std::string> batch_runs;
  for (std::size_t i = 0; i < plan.batch.instances.size(); ++i)
    for (std::size_t p = 0; p < plan.plugins.size(); ++p) {
      // The key is made from the record the run would write, so it has the same form as the keys
      // of recorded lines.
      const std::string key = run_key(plan.record_of(Job{i, p}));
      // Runs already done are entered too; without them the check below would refuse the very
      // lines that are being resumed.
      batch_runs.insert(key);
      if (!done_runs.count(key)) plan.jobs.push_back(Job{i, p});
    }
  refuse_runs_of_another_batch(plan.recorded, batch_runs, settings, plan.batch.seeds);
  if (settings.resume)
    std::fprintf(stderr, "orvel: %zu runs already in %s, %zu to run\n",
                 plan.recorded.records.size(), settings.output->c_str(), plan.jobs.size());

  plan.start_order = interleaved_start_order(plan);
  // Counts the jobs still to run, not the recorded ones: a row of 10 runs with 4 in the resumed
  // output gets 6, and a finished row stays at 0.
  plan.row_sizes.assign(plan.batch.rows.size(), 0);
  for (const Job &job : plan.jobs) ++plan.row_sizes[plan.batch.instances[job.instance].row];
  plan.call.keep_assignments = true;  // a solved run records its assignment
  plan.input_limit = input_limit(settings);
  plan.output = settings.output;
  plan.resume = settings.resume;
  plan.plot = std::move(plot);
  if (settings.cores) plan.cores = parse_core_list(*settings.cores);
  plan.parallel = settings.cores ? static_cast<unsigned>(plan.cores.size())
                                 : calls_at_once(settings, plan.call);
  return plan;
}

// Fills in what is known before the run: instance, seed, settings, batch and shard. plan_batch
// also uses it to get a run's key without running anything.
BenchRecord BatchPlan::record_of(const Job &job) const {
  const Instance &instance = batch.instances[job.instance];
  BenchRecord r;
  if (instance.file == SIZE_MAX) {
    const sat::Track &track = batch.tracks[instance.track];
    r.track = batch.track_texts[instance.track];
    r.variable_count = track.variable_count;
    r.clause_ratio_permille = track.clause_ratio_permille;
    r.clause_count =
        sat::generator::clause_count(track.variable_count, track.clause_ratio_permille);
  } else {
    const InstanceFile &file = batch.files[instance.file];
    r.file = file.path;
    r.directory = file.directory;
    r.variable_count = file.variable_count;
    r.clause_count = file.clause_count;
    r.instance_sha256 = file.identity.content_sha256;
    r.clauses_sha256 = file.identity.clauses_sha256;
    r.expected = file.expected;
  }
  // Absent for a file run on its own seed; `seed` below is filled in either way.
  r.seed_index = instance.seed_index;
  r.seed = sat::seed_to_hex(instance.seed);
  r.settings = plugins[job.plugin].settings;
  r.batch = batch_digest;
  // An unsplit batch leaves the shard fields at their defaults; missing_runs checks the shard only
  // of lines whose count is not 0.
  if (batch.shard.count > 1) r.shard_index = batch.shard.index, r.shard_count = batch.shard.count;
  return r;
}

// Builds the challenge anew at each call, by generating it or by reading its file again, so the
// plan holds no clauses and the caller shares ownership of the result.
std::shared_ptr<const sat::Challenge> BatchPlan::challenge_of(const Job &job) const {
  const Instance &instance = batch.instances[job.instance];
  if (instance.file == SIZE_MAX)
    return std::make_shared<const sat::Challenge>(
        sat::Challenge::generate_instance(instance.seed, batch.tracks[instance.track]));
  auto challenge =
      std::make_shared<sat::Challenge>(read_instance_file(batch.files[instance.file], input_limit));
  // With --seeds this replaces the file's own seed by the one made from the index; without, it is
  // the seed the file had when the batch was planned, which is also the one record_of writes.
  challenge->seed = instance.seed;
  return challenge;
}

}  // namespace orvel
