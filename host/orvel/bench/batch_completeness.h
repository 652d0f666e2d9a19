// Whether merged result lines hold every run of their batches, from the plans the lines carry
// (host/orvel/bench/recorded_plan.h): a shard that failed or was cancelled shows as the runs it
// did not make, named with their shard.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

#include "host/orvel/bench/result_lines.h"

namespace orvel {

// orvel bench --from's exit status when runs of a batch are in none of the lines.
inline constexpr int kExitBatchIncomplete = 8;

// Checks every line that names its batch against the batch's plan: it must be a run of the plan,
// and a shard's line must lie in the shard the plan's split gives that run (else UsageError
// names the line). Returns what is missing, batch by batch: how many runs, and per shard which
// ones; none when every batch is complete. A batch whose plan no line carries (lines cut out of
// their files) cannot be checked, which is said on `warnings`.
std::optional<std::string> missing_runs(const ResultLines &lines, std::FILE *warnings);

}  // namespace orvel
