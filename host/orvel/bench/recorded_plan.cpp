// The plan is small beside the lines: an instance is a track or a path with its clause count,
// and the seeds are a range, so that a plan of ten thousand files is a few hundred kilobytes,
// written once per orvel process rather than once per line.
#include "host/orvel/bench/recorded_plan.h"

#include <stdexcept>

#include "challenges/satisfiability/seed_text.h"
#include "host/orvel/bench/bench_statistics.h"
#include "host/orvel/bench/shard_split.h"
#include "host/orvel/support/file_digest.h"

namespace orvel {

// Walks the instances in the outer loop and the seeds in the inner one, so two instances with
// seeds 3 to 4 give (0,3), (0,4), (1,3), (1,4). Without a range each instance gives one unit with
// an empty seed_index and its own_seed. This order is what unit_shards assigns shards by, so
// changing it moves runs to other shards.
std::vector<PlannedUnit> plan_units(const RecordedPlan &plan) {
  std::vector<PlannedUnit> units;
  for (std::size_t i = 0; i < plan.instances.size(); ++i) {
    if (!plan.seeds) {
      units.push_back(PlannedUnit{i, std::nullopt, plan.instances[i].own_seed});
      continue;
    }
    // The end is tested after the push, so a range of one seed still gives a unit and a range
    // ending at UINT64_MAX stops instead of wrapping to 0. It needs first <= second, which
    // plan_from_json checks for a plan that is read back.
    for (uint64_t k = plan.seeds->first;; ++k) {
      // Seed k: k as an unsigned 64-bit little-endian integer in bytes 0 to 7.
      orvel_challenges::satisfiability::Seed bytes{};
      for (unsigned b = 0; b < 8; ++b) bytes[b] = static_cast<uint8_t>(k >> (8 * b));
      const std::string seed = orvel_challenges::satisfiability::seed_to_hex(bytes);
      units.push_back(PlannedUnit{i, k, seed});
      if (k == plan.seeds->second) break;
    }
  }
  return units;
}

std::vector<uint64_t> unit_shards(const RecordedPlan &plan, const std::vector<PlannedUnit> &units,
                                  uint64_t count) {
  std::vector<uint64_t> sizes;
  sizes.reserve(units.size());
  // One size per unit, not per instance: every seed of an instance weighs its full clause count,
  // and the result lines up with `units` by index.
  for (const PlannedUnit &unit : units) sizes.push_back(plan.instances[unit.instance].clause_count);
  return split_by_size(sizes, count);
}

// Only the track, file, directory, seed and plug-in digest are filled in, so run_key must depend
// on nothing else for this key to equal that of a finished run. `plugin` is an unchecked index
// into plan.plugins.
std::string planned_run_key(const RecordedPlan &plan, const PlannedUnit &unit, std::size_t plugin) {
  BenchRecord r;
  r.track = plan.instances[unit.instance].track;
  r.file = plan.instances[unit.instance].file;
  r.directory = plan.instances[unit.instance].directory;
  r.seed = unit.seed;
  r.settings.plugin_sha256 = plan.plugins[plugin];
  return run_key(r);
}

std::string planned_unit_name(const RecordedPlan &plan, const PlannedUnit &unit) {
  const PlannedInstance &instance = plan.instances[unit.instance];
  return (instance.file.empty() ? instance.track : instance.file) + " with " +
         (unit.seed_index ? "seed " + std::to_string(*unit.seed_index) : "its own seed");
}

// An ordered_json keeps the fields in the order they are set here. plan_digest hashes that text,
// so a field renamed, added or moved changes the digest of every plan.
nlohmann::ordered_json plan_json(const RecordedPlan &plan) {
  nlohmann::ordered_json json;
  json["split"] = plan.split;
  json["seeds"] = plan.seeds
                      ? nlohmann::ordered_json::array({plan.seeds->first, plan.seeds->second})
                      : nlohmann::ordered_json(nullptr);
  json["plugins"] = plan.plugins;
  nlohmann::ordered_json instances = nlohmann::ordered_json::array();
  for (const PlannedInstance &instance : plan.instances) {
    nlohmann::ordered_json entry;
    // An empty file name is what marks a generated instance. Optional fields are left out rather
    // than written empty, and plan_from_json reads them by the same conditions, so a plan read
    // back gives the same text and digest.
    if (instance.file.empty()) {
      entry["track"] = instance.track;
    } else {
      entry["file"] = instance.file;
      if (!instance.directory.empty()) entry["directory"] = instance.directory;
      if (!plan.seeds) entry["seed"] = instance.own_seed;
    }
    entry["clause_count"] = instance.clause_count;
    instances.push_back(std::move(entry));
  }
  json["instances"] = std::move(instances);
  return json;
}

RecordedPlan plan_from_json(const nlohmann::json &json) {
  // Looks the key up before indexing, because operator[] on a const json object must not be given
  // a missing key. The reference returned points into `object`, so `json` has to outlive its use.
  auto field = [](const nlohmann::json &object, const char *key) -> const nlohmann::json & {
    if (!object.is_object() || !object.contains(key))
      throw std::runtime_error(std::string("the batch plan has no field '") + key + "'");
    return object[key];
  };
  try {
    RecordedPlan plan;
    plan.split = field(json, "split").get<std::string>();
    const nlohmann::json &seeds = field(json, "seeds");
    if (!seeds.is_null()) {
      if (!seeds.is_array() || seeds.size() != 2)
        throw std::runtime_error("the batch plan's seeds are not a range [A, B]");
      plan.seeds = {seeds[0].get<uint64_t>(), seeds[1].get<uint64_t>()};
      // plan_units counts up from the first seed until it meets the second, so a reversed range
      // must not get past here.
      if (plan.seeds->first > plan.seeds->second)
        throw std::runtime_error("the batch plan's seeds are an empty range");
    }
    plan.plugins = field(json, "plugins").get<std::vector<std::string>>();
    if (plan.plugins.empty()) throw std::runtime_error("the batch plan names no plug-in");
    for (const nlohmann::json &entry : field(json, "instances")) {
      PlannedInstance instance;
      if (entry.is_object() && entry.contains("file")) {
        instance.file = entry["file"].get<std::string>();
        if (entry.contains("directory")) instance.directory = entry["directory"].get<std::string>();
        // A file's own seed is required only when the plan has no range, matching the condition
        // under which plan_json writes it.
        if (!plan.seeds) instance.own_seed = field(entry, "seed").get<std::string>();
      } else {
        instance.track = field(entry, "track").get<std::string>();
      }
      instance.clause_count = field(entry, "clause_count").get<uint64_t>();
      plan.instances.push_back(std::move(instance));
    }
    return plan;
  } catch (const nlohmann::json::exception &error) {
    // Only the library's own errors are reworded here; the std::runtime_error messages thrown
    // above are not json exceptions and pass through unchanged.
    throw std::runtime_error(std::string("the batch plan has a field of the wrong type: ") +
                             error.what());
  }
}

// Replacement characters are valid UTF-8, so a plan parsed from this text and written again gives
// the same bytes, which the digest check in read_result_files needs.
std::string plan_text(const RecordedPlan &plan) {
  // Paths that are not UTF-8 are written as the lines write them.
  return plan_json(plan).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string plan_digest(const RecordedPlan &plan) { return sha256_hex(plan_text(plan)); }

}  // namespace orvel
