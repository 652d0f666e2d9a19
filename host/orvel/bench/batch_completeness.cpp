// A run is present when any line holds its result, whichever batch's line it is, so that a
// batch extended by --resume (a wider --seeds) counts the runs its first part made.
#include "host/orvel/bench/batch_completeness.h"

#include <map>
#include <set>
#include <unordered_map>
#include <vector>

#include "host/orvel/bench/shard_split.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

// Bounds the names in each shard's part of the report, not the counts: with 13 runs missing, ten
// are named and "; and 3 more" follows.
constexpr std::size_t kRunsNamedPerShard = 10;

std::string shard_text(uint64_t index, uint64_t count) {
  return std::to_string(index) + "/" + std::to_string(count);
}

// The report of one batch's missing runs; `shards` is the split of its lines' shard count, or
// empty when its lines are of no one split.
std::string batch_report(const std::string &digest, const RecordedPlan &plan,
                         const std::vector<PlannedUnit> &units, const std::vector<uint64_t> &shards,
                         uint64_t shard_count, const std::set<std::string> &present) {
  struct ShardRuns {
    std::size_t planned = 0, present = 0;
    std::vector<std::string> missing;
  };
  // Ordered by key, so the shards come out in rising order whatever order their units have in the
  // plan.
  std::map<uint64_t, ShardRuns> by_shard;  // shard index from 1; 0: of no one split
  std::size_t planned = 0, missing = 0;
  for (std::size_t u = 0; u < units.size(); ++u) {
    // The split counts shards from 0 and the report from 1, so a unit with split value 2 is
    // counted under key 3, and key 0 stays free for a batch without one split.
    ShardRuns &shard = by_shard[shards.empty() ? 0 : shards[u] + 1];
    // Runs are counted, not units: 3 units with 2 plug-ins make 6 planned runs, and one plug-in's
    // run can be missing while the other's is there.
    for (std::size_t p = 0; p < plan.plugins.size(); ++p) {
      ++planned, ++shard.planned;
      if (present.count(planned_run_key(plan, units[u], p))) {
        ++shard.present;
        continue;
      }
      ++missing;
      std::string name = planned_unit_name(plan, units[u]);
      if (plan.plugins.size() > 1) name += " (plug-in " + std::string(1, char('A' + p)) + ")";
      shard.missing.push_back(std::move(name));
    }
  }
  // The empty string means complete; missing_runs joins the reports of all batches and returns no
  // value when the whole text is empty.
  if (missing == 0) return "";
  std::string report = "batch " + digest.substr(0, 16) + ": " + std::to_string(missing) +
                       " of its " + std::to_string(planned) + " runs " +
                       (missing == 1 ? "is" : "are") + " in none of the lines";
  report += shards.empty() ? ":\n" : " (" + std::to_string(shard_count) + " shards):\n";
  for (const auto &[index, shard] : by_shard) {
    if (shard.missing.empty()) continue;
    report += "  ";
    if (index != 0) report += "shard " + shard_text(index, shard_count) + ": ";
    report += std::to_string(shard.missing.size()) + " of its " + std::to_string(shard.planned) +
              " runs missing";
    if (shard.present == 0 && index != 0) report += " (none of its lines was read)";
    report += ": ";
    for (std::size_t i = 0; i < shard.missing.size() && i < kRunsNamedPerShard; ++i)
      report += (i == 0 ? "" : "; ") + shard.missing[i];
    if (shard.missing.size() > kRunsNamedPerShard)
      report += "; and " + std::to_string(shard.missing.size() - kRunsNamedPerShard) + " more";
    report += "\n";
  }
  return report;
}

}  // namespace

std::optional<std::string> missing_runs(const ResultLines &lines, std::FILE *warnings) {
  std::set<std::string> present;
  std::vector<std::string> batches;  // in order of first appearance
  std::map<std::string, std::vector<std::size_t>> records_of;
  for (std::size_t i = 0; i < lines.records.size(); ++i) {
    const BenchRecord &r = lines.records[i];
    // Done before the batch is looked at, so a line that names no batch still makes its run
    // present.
    present.insert(run_key(r));
    if (r.batch.empty()) continue;  // a line of an older orvel
    std::vector<std::size_t> &of = records_of[r.batch];
    // The list is empty only at the digest's first line, so each digest enters `batches` once and
    // its list has a front element for the warnings below.
    if (of.empty()) batches.push_back(r.batch);
    of.push_back(i);
  }
  std::string report;
  for (const std::string &digest : batches) {
    const auto plan = lines.plans.find(digest);
    const std::vector<std::size_t> &records = records_of[digest];
    if (plan == lines.plans.end()) {
      std::fprintf(warnings,
                   "orvel: warning: no line read carries the plan of the batch of %s (the first "
                   "line each orvel bench writes does), so whether runs of it are missing cannot "
                   "be said\n",
                   lines.sources[records.front()].c_str());
      continue;
    }
    const std::vector<PlannedUnit> units = plan_units(plan->second);
    // unit_shards can recompute only the split this program knows. With another one the lines are
    // still checked to be runs of the plan, but not for their shard.
    const bool known_split = plan->second.split == kShardSplit;
    // The keys of both plug-ins lead to the same unit, since a unit is given to a shard as a
    // whole.
    std::unordered_map<std::string, std::size_t> unit_of;  // run key -> unit
    for (std::size_t u = 0; u < units.size(); ++u)
      for (std::size_t p = 0; p < plan->second.plugins.size(); ++p)
        unit_of.emplace(planned_run_key(plan->second, units[u], p), u);
    // Lines of one batch may carry different shard counts, say 1/4 and 3/8. Each is checked
    // against the split of its own count, which is computed at the first line that needs it.
    std::map<uint64_t, std::vector<uint64_t>> splits;  // by shard count
    for (const std::size_t i : records) {
      const BenchRecord &r = lines.records[i];
      const auto unit = unit_of.find(run_key(r));
      if (unit == unit_of.end())
        throw UsageError(lines.sources[i] + ": the run of " + (r.file.empty() ? r.track : r.file) +
                         " is not one of the runs its batch's plan names (batch_sha256 " + r.batch +
                         "): the line was changed or belongs to another batch");
      if (r.shard_count == 0 || !known_split) continue;
      std::vector<uint64_t> &split = splits[r.shard_count];
      if (split.empty()) split = unit_shards(plan->second, units, r.shard_count);
      // The split's value counts from 0 and the line's shard index from 1: a unit with value 2
      // must carry index 3.
      const uint64_t expected = split[unit->second] + 1;
      if (expected != r.shard_index)
        throw UsageError(lines.sources[i] + ": the run of " +
                         planned_unit_name(plan->second, units[unit->second]) + " is in shard " +
                         shard_text(r.shard_index, r.shard_count) +
                         ", but its batch's plan splits it into shard " +
                         shard_text(expected, r.shard_count) +
                         " (by clause count): the shards were not split alike");
    }
    if (!known_split)
      std::fprintf(warnings,
                   "orvel: warning: the batch of %s was split by '%s', which this orvel does not "
                   "know; its lines are not checked against the split\n",
                   lines.sources[records.front()].c_str(), plan->second.split.c_str());
    // A missing run can be put in a shard only if the lines agree on one shard count. With none or
    // several, the empty split makes batch_report list the missing runs without a shard.
    const bool one_split = splits.size() == 1;
    report += batch_report(digest, plan->second, units,
                           one_split ? splits.begin()->second : std::vector<uint64_t>{},
                           one_split ? splits.begin()->first : 0, present);
  }
  if (report.empty()) return std::nullopt;
  return report;
}

}  // namespace orvel
