// The plan of a batch as its result lines record it: every run the batch makes, whichever shard
// makes it, so that a merge of the shards can tell which runs are missing and check that each
// line lies in the shard the split gives it. The first line each orvel bench writes carries the
// plan itself (`batch_plan`); every line carries the plan's digest (`batch_sha256`) and its shard
// (`shard`, "K/N", or null for a batch run whole).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace orvel {

struct PlannedInstance {
  std::string track;            // a generated instance's track, as given; or
  std::string file, directory;  // an instance file, and the directory argument it was found in
  uint64_t clause_count = 0;    // its size, which the split goes by
  std::string own_seed;         // a file's own seed (64 hex digits), in a batch without --seeds
};

struct RecordedPlan {
  std::vector<PlannedInstance> instances;              // in batch order
  std::optional<std::pair<uint64_t, uint64_t>> seeds;  // the --seeds range, both included
  std::vector<std::string> plugins;                    // their builds' SHA-256, in --plugin order
  std::string split;                                   // how it is split: kShardSplit
};

// One instance with one seed, in batch order: the plan's unit of sharding, with one run per
// plug-in, all in one shard.
struct PlannedUnit {
  std::size_t instance = 0;
  std::optional<uint64_t> seed_index;  // none: a file's own seed
  std::string seed;                    // 64 hex digits
};

std::vector<PlannedUnit> plan_units(const RecordedPlan &plan);

// The shard (0 to count - 1) of each unit, as split_by_size gives it from the units' sizes.
std::vector<uint64_t> unit_shards(const RecordedPlan &plan, const std::vector<PlannedUnit> &units,
                                  uint64_t count);

// The run key (as run_key gives it for the run's record) of a unit with one plug-in.
std::string planned_run_key(const RecordedPlan &plan, const PlannedUnit &unit, std::size_t plugin);

// "FILE with seed K" (or "with its own seed", "TRACK with seed K"): a planned run as a message
// names it.
std::string planned_unit_name(const RecordedPlan &plan, const PlannedUnit &unit);

nlohmann::ordered_json plan_json(const RecordedPlan &plan);
// Reads what plan_json wrote; throws std::runtime_error naming the bad field.
RecordedPlan plan_from_json(const nlohmann::json &json);
// plan_json's compact text, as a line writes it.
std::string plan_text(const RecordedPlan &plan);
// SHA-256 of plan_text.
std::string plan_digest(const RecordedPlan &plan);

}  // namespace orvel
