// The execution of a batch: the scheduler's hooks start each job's call, record and write each
// run as it ends, and stop the batch on a signal, a failed output or a changed plug-in file; then
// the summary of what ran, and what the exit status says.
#include "host/orvel/bench/batch_run.h"

#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "host/orvel/bench/batch_scheduler.h"
#include "host/orvel/bench/bench_comparison.h"
#include "host/orvel/bench/instance_identity.h"
#include "host/orvel/bench/progress_display.h"
#include "host/orvel/bench/recorded_solutions.h"
#include "host/orvel/call/call_report.h"
#include "host/orvel/call/isolated_call.h"
#include "host/orvel/call/outcome.h"
#include "host/orvel/support/file_identity.h"
#include "host/orvel/support/interrupt_signals.h"
#include "host/orvel/support/output_file.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

namespace sat = orvel_challenges::satisfiability;

// The same record with what the run gave.
BenchRecord make_record(BenchRecord r, const CallOutcome &outcome, double timeout) {
  const Outcome result = outcome_of(outcome);
  r.outcome = std::string(result.name());
  r.solved = result == Outcome::solved;
  take_call_figures(r, outcome);
  r.leftover_processes = outcome.leftovers.count;
  if (r.solved) r.solution = recorded_solution(outcome.last_assignment);
  if (result != Outcome::solved && result != Outcome::unsolved) {
    // The instance is not kept once its call has ended: the clause of a faulty report is named
    // by its number only.
    const sat::Challenge no_challenge;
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

}  // namespace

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
  uint64_t runs_leaving = 0, left = 0;
  for (const BenchRecord &r : records) {
    runs_leaving += r.leftover_processes != 0;
    left += r.leftover_processes;
  }
  if (runs_leaving != 0)
    std::fprintf(stderr,
                 "orvel: warning: %llu of %zu runs left processes running when the call ended "
                 "(%llu in all), ended with their calls ('leftover_processes' in their lines)\n",
                 static_cast<unsigned long long>(runs_leaving), records.size(),
                 static_cast<unsigned long long>(left));
  // Two files that hold one instance are two rows' runs; that they are one is worth knowing.
  const std::vector<std::string> same = same_instance_notes(records);
  for (std::size_t i = 0; i < same.size() && i < 10; ++i)
    std::fprintf(stderr, "orvel: note: %s\n", same[i].c_str());
  if (same.size() > 10)
    std::fprintf(stderr, "orvel: note: %zu more sets of files are one instance\n",
                 same.size() - 10);
  if (plot)
    for (const std::string &line : draw_plots(summaries, records, *plot))
      std::fprintf(stderr, "orvel: %s\n", line.c_str());
}

int batch_exit_status(const std::vector<BenchRecord> &records) {
  for (const BenchRecord &r : records)
    if (plugin_fault(r)) return kExitFailure;
  return 0;
}

namespace {

// What running the jobs left: a record per job that finished, and why the batch stopped early.
struct BatchResults {
  std::vector<std::optional<BenchRecord>> records;  // by job
  BatchProgress ran;
  std::optional<std::string> output_failure;  // the failed write of a line
  std::optional<std::string> plugin_changed;  // the plug-in file that changed
  std::optional<std::string> input_failure;   // an instance that could not be read for its run
};

// Runs the jobs, each line written to `lines` as its run ends.
BatchResults run_jobs(const BatchPlan &plan, std::optional<OutputFile> &lines) {
  const std::vector<Job> &jobs = plan.jobs;
  BatchResults results;
  std::vector<std::optional<BenchRecord>> &records = results.records;
  records.resize(jobs.size());
  std::optional<std::string> &output_failure = results.output_failure;
  std::optional<std::string> &plugin_changed = results.plugin_changed;
  std::optional<std::string> &input_failure = results.input_failure;
  ProgressDisplay progress(plan.row_sizes);
  // The clause digest of each generated instance, taken when its first run starts.
  std::vector<std::optional<std::string>> track_clauses(plan.batch.instances.size());
  // With --cores, the processors no running call is pinned to (taken from the back, so in the
  // order listed), and the processor of each job.
  std::vector<unsigned> free_cores(plan.cores.rbegin(), plan.cores.rend());
  std::vector<std::optional<unsigned>> core_of(jobs.size());

  BatchHooks hooks;
  hooks.start = [&](std::size_t started) {
    const std::size_t i = plan.start_order[started];
    const Job job = jobs[i];
    // The parent holds the instance: the child calls the plug-in on it, the parent checks the
    // reports against it.
    std::shared_ptr<const sat::Challenge> challenge;
    try {
      challenge = plan.challenge_of(job);
    } catch (const UsageError &error) {
      // The input's fault, not the plug-in's: the batch stops, and no line records it.
      if (!input_failure) input_failure = error.what();
      throw;
    }
    std::optional<std::string> &digest = track_clauses[job.instance];
    if (plan.batch.instances[job.instance].file == SIZE_MAX && !digest)
      digest = clauses_sha256(*challenge);
    CallSettings call = plan.call;
    if (!free_cores.empty()) {
      call.core = free_cores.back();
      free_cores.pop_back();
    }
    try {
      auto started_call =
          std::make_unique<IsolatedCall>(plan.plugins[job.plugin].plugin, call, challenge);
      core_of[i] = call.core;
      return started_call;
    } catch (...) {
      if (call.core) free_cores.push_back(*call.core);  // for the retry, or the next job
      throw;
    }
  };
  bool plan_written = false;
  hooks.finished = [&](std::size_t started, CallOutcome &&outcome) {
    if (outcome.end == CallEnd::interrupted) return;  // not a result: --resume runs it again
    if (outcome.end == CallEnd::setup_failed && input_failure) return;  // the input's failure
    const std::size_t i = plan.start_order[started];
    const Job job = jobs[i];
    if (core_of[i]) free_cores.push_back(*core_of[i]);
    records[i] = make_record(plan.record_of(job), outcome, plan.call.timeout_seconds);
    const LoadedPlugin &plugin = plan.plugins[job.plugin];
    if (!records[i]->message.empty() && plugin.identity &&
        identity_of(plugin.plugin.path()) != plugin.identity)
      records[i]->message += "; " + plugin_changed_note(plugin.plugin.path());
    records[i]->core = core_of[i];
    if (track_clauses[job.instance]) records[i]->clauses_sha256 = track_clauses[job.instance];
    progress.record(plan.batch.instances[job.instance].row, records[i]->solved,
                    outcome.wall_seconds);
    // Each line as soon as its run ends: an interruption or a failure later loses none of it.
    if (!lines || output_failure) return;
    nlohmann::ordered_json line = to_json(*records[i]);
    // The first line carries the batch's plan, so that a merge of the shards can name the runs
    // that are missing.
    if (!plan_written) line["batch_plan"] = plan_json(plan.batch.plan);
    try {
      lines->write(line.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n");
      plan_written = true;
    } catch (const OutputError &error) {
      output_failure = error.what();
    }
  };
  hooks.stop = [&] {
    if (InterruptSignals::received() != 0) return BatchStop::end_running;
    if (output_failure || plugin_changed || input_failure) return BatchStop::finish_running;
    for (const LoadedPlugin &p : plan.plugins)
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
  results.ran = run_batch(jobs.size(), plan.parallel, hooks);
  progress.finish();
  if (lines && !output_failure) {
    try {
      lines->close();
    } catch (const OutputError &error) {
      output_failure = error.what();
    }
  }
  return results;
}

// The table of every run the batch holds, what stopped it early, and its exit status.
int summarise(const BatchPlan &plan, BatchResults results) {
  const std::vector<Job> &jobs = plan.jobs;
  const BatchProgress &ran = results.ran;
  const std::optional<std::string> &output_failure = results.output_failure;
  const std::optional<std::string> &plugin_changed = results.plugin_changed;
  // The runs a resumed batch found recorded, then those it ran.
  std::vector<BenchRecord> finished = plan.recorded.records;
  std::size_t ran_now = 0;
  for (std::optional<BenchRecord> &r : results.records)
    if (r) finished.push_back(std::move(*r)), ++ran_now;
  // With "--output -" the lines are on standard output, and the table goes to standard error.
  std::FILE *table = plan.lines_to_stdout() ? stderr : stdout;
  const int signal = InterruptSignals::received();
  const bool complete = ran_now == jobs.size();
  report_summary(finished, complete && !output_failure ? plan.plot : std::nullopt, table);
  const std::vector<std::string> &skipped = plan.batch.skipped;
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
  if (results.input_failure) {
    std::fprintf(stderr,
                 "orvel: error: %s; no run was started after that (%s, in the table above)\n",
                 results.input_failure->c_str(), tally.c_str());
    return kExitUsage;
  }
  if (plugin_changed) {
    std::fprintf(
        stderr,
        "orvel: error: the plug-in file %s was replaced or changed during the batch; no run was "
        "started after that (%s, in the table above)\n",
        plugin_changed->c_str(), tally.c_str());
    return kExitFailure;
  }
  return batch_exit_status(finished);
}

}  // namespace

int run_planned_batch(const BatchPlan &plan) {
  // JSON lines to the --output file, or with "--output -" to standard output.
  std::optional<OutputFile> lines;
  if (plan.output)
    lines.emplace(plan.lines_to_stdout() ? std::nullopt : plan.output,
                  plan.resume ? OutputFile::Mode::append : OutputFile::Mode::truncate);
  // A recorded last line without its newline counts as a run; the first appended line must not
  // run on from it.
  if (lines && plan.recorded.unterminated) lines->write("\n");
  // Caught from here to the end of the summary: the first asks the batch to stop.
  InterruptSignals signals;
  return summarise(plan, run_jobs(plan, lines));
}

}  // namespace orvel
