// The plan of a batch of orvel bench: everything that will run, decided and checked before
// anything runs. From the command line it reads the tracks or instance files and the seeds,
// enumerates the instances in the batch's fixed order and keeps the shard's share of them, loads
// and identifies the plug-ins, skips what a resumed output already holds, and fixes the order in
// which the jobs start, where the lines go and how many calls run at once. Running it is
// batch_run.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/track.h"
#include "host/loader/plugin_file.h"
#include "host/orvel/bench/bench_inputs.h"
#include "host/orvel/bench/bench_plot.h"
#include "host/orvel/bench/bench_statistics.h"
#include "host/orvel/bench/recorded_plan.h"
#include "host/orvel/bench/result_lines.h"
#include "host/orvel/call/call_arguments.h"
#include "host/orvel/call/call_settings.h"
#include "host/orvel/inputs/challenge_input.h"
#include "host/orvel/support/file_identity.h"

namespace orvel {

// The command line of orvel bench, as parsed.
struct BenchSettings {
  std::vector<std::string> tracks;
  std::vector<std::string> inputs;  // FILE or DIR arguments
  std::optional<std::string> files;
  std::string seeds;
  unsigned jobs = 0;
  std::optional<std::string> output;
  bool resume = false;
  bool skip_unreadable = false;
  std::optional<std::string> expected;  // --expected FILE: the known verdicts
  std::optional<std::string> cores;     // --cores LIST: the processors to pin the calls to
  std::optional<std::string> plot;
  std::optional<std::string> shard;
  std::vector<std::string> from;
  InputLimit input_limit;
  CallArguments call;
};

// The seed integers of --seeds A..B, both included.
struct SeedRange {
  uint64_t first = 0, last = 0;
};
// Throws UsageError for a text that is not A..B or A, an empty range or more than 2^32 seeds.
SeedRange parse_seeds(const std::string &text);

// Shard `index` of `count`, from 1.
struct Shard {
  uint64_t index = 1, count = 1;
};
// Throws UsageError for a text that is not K/N with 1 <= K <= N.
Shard parse_shard(const std::string &text);

// The 32-byte seed that the integer k of a --seeds range stands for: k as an unsigned 64-bit
// little-endian integer in bytes 0 to 7, bytes 8 to 31 zero.
orvel_challenges::satisfiability::Seed seed_of_index(uint64_t k);

// One instance of the batch: a generated one (a track and a seed) or a file (with a seed of
// the range, or its own).
struct Instance {
  std::size_t track = SIZE_MAX;  // into the tracks, or SIZE_MAX for a file
  std::size_t file = SIZE_MAX;   // into the files
  std::optional<uint64_t> seed_index;
  orvel_challenges::satisfiability::Seed seed{};
  std::size_t row = 0;    // the table row it belongs to, for the progress estimate
  uint64_t position = 0;  // in the whole batch, every shard's instances counted
};

// One run: an instance with one plug-in.
struct Job {
  std::size_t instance;
  std::size_t plugin;
};

struct LoadedPlugin {
  PluginFile plugin;
  RunSettings settings;
  std::optional<FileIdentity> identity;  // of its file at load, checked before every run
};

// The instances of a batch in its fixed order (row by row, seed by seed), and its rows.
struct BatchInstances {
  std::vector<std::string> track_texts;  // as given, one per track
  std::vector<orvel_challenges::satisfiability::Track> tracks;
  std::vector<InstanceFile> files;
  std::vector<std::string> skipped;  // the unreadable inputs that --skip-unreadable leaves out
  std::optional<SeedRange> seeds;    // of --seeds; none: every file with its own seed
  std::vector<std::string> rows;     // a track, a file or a directory each
  std::vector<Instance> instances;
  // The whole batch as its lines record it (its plug-ins are added once they are loaded), and
  // the shard of it that runs here.
  RecordedPlan plan;
  Shard shard;
};

// The batch's instances that fall into `shard` (Shard{} for all of them), as unit_shards splits
// the whole batch by the instances' sizes (host/orvel/bench/shard_split.h). Throws UsageError for
// a bad --track, --seeds or instance file.
BatchInstances batch_instances(const BenchSettings &settings, Shard shard);

struct BatchPlan {
  BatchInstances batch;  // the shard's share of the instances
  std::vector<LoadedPlugin> plugins;
  std::string batch_digest;  // of batch.plan, on every line
  ResultLines recorded;      // the runs a resumed output already holds
  std::vector<Job> jobs;     // what is left to run, in batch order
  // The jobs in the order they start: interleaved over the rows (the first run of every row,
  // then the second, ...), so that costly rows show in the progress estimate from the start.
  std::vector<std::size_t> start_order;
  std::vector<std::size_t> row_sizes;  // jobs per row
  CallSettings call;
  InputLimit input_limit;
  std::optional<std::string> output;  // the --output file, "-" for standard output
  bool resume = false;
  std::optional<PlotFiles> plot;
  unsigned parallel = 1;  // calls at once
  // With --cores, the processors each call is pinned to, one call per processor at a time.
  std::vector<unsigned> cores;

  bool lines_to_stdout() const { return output && *output == "-"; }
  // The record of a job before it runs: its instance, seed and settings, which make its run key.
  BenchRecord record_of(const Job &job) const;
  // The instance of a job as the parent holds it (generated, or read from its file).
  std::shared_ptr<const orvel_challenges::satisfiability::Challenge> challenge_of(
      const Job &job) const;
};

// The --plot files, checked (gnuplot is there, the files can be written); none without --plot.
// Throws UsageError.
std::optional<PlotFiles> checked_plot(const BenchSettings &settings);

// Throws UsageError when --from is given with the options of a batch that runs.
void check_from_arguments(const BenchSettings &settings);

// The plan of the batch the arguments name. Throws UsageError for bad arguments; gives no value
// when a plug-in cannot be loaded (the reason is on standard error). Notes and warnings about the
// plan (the runs a resumed output holds, more jobs than processors) go to standard error.
std::optional<BatchPlan> plan_batch(const BenchSettings &settings, std::optional<PlotFiles> plot);

}  // namespace orvel
