/*
 * Sorts bench records into named groups, one per line drawn. Both public functions pass a naming
 * rule to one shared routine, which puts records of equal name together and notes each group's
 * plug-in. The groups hold pointers into the caller's vector, so it must not be resized or
 * destroyed while they are in use.
 */
#include "host/orvel/bench/run_groups.h"

#include <algorithm>
#include <map>

namespace orvel {

namespace {

// Groups the records by the name `name_of` gives each (its plug-in's label, "" for a single
// plug-in, passed along), in order of first appearance.
template <class Name>
std::vector<RunGroup> grouped(const std::vector<BenchRecord> &records, Name name_of) {
  const auto labels = plugin_labels(records);
  const std::vector<std::string> unmetered = unmetered_plugins(records);
  auto place = [&](const BenchRecord &r) -> std::size_t {
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (labels[i].first == r.settings.plugin_sha256) return i;
    return 0;
  };
  std::vector<RunGroup> groups;
  std::map<std::string, std::size_t> index;
  for (const BenchRecord &r : records) {
    // The first plug-in is A and the second B; with fewer than two the text is empty and names get
    // no suffix.
    const std::string plugin =
        labels.size() < 2 ? "" : std::string(1, static_cast<char>('A' + place(r) % 26));
    const std::string name = name_of(r, plugin);
    // The map holds positions in `groups`, so the groups keep their order of appearance while the
    // names are looked up by key.
    auto [it, added] = index.try_emplace(name, groups.size());
    if (added)
      groups.push_back(RunGroup{name,
                                {},
                                place(r),
                                std::find(unmetered.begin(), unmetered.end(),
                                          r.settings.plugin_sha256) != unmetered.end()});
    groups[it->second].runs.push_back(&r);
  }
  return groups;
}

std::string with_plugin(const std::string &name, const std::string &plugin) {
  return name + (plugin.empty() ? "" : " [" + plugin + "]");
}

}  // namespace

std::vector<RunGroup> run_groups(const std::vector<BenchRecord> &records) {
  std::vector<std::string> rows;
  for (const BenchRecord &r : records)
    if (std::find(rows.begin(), rows.end(), row_of(r)) == rows.end()) rows.push_back(row_of(r));
  // Four rows with two plug-ins make 8 lines and stay separate; five rows make 10, above the
  // limit, and fold into one line per plug-in. The maximum with 1 keeps an empty label list from
  // making the product 0.
  const bool per_row =
      rows.size() * std::max<std::size_t>(plugin_labels(records).size(), 1) <= kMostPlotLines;
  return grouped(records, [&](const BenchRecord &r, const std::string &plugin) {
    return per_row          ? with_plugin(row_of(r), plugin)
           : plugin.empty() ? std::string("all runs")
                            : "plug-in " + plugin;
  });
}

std::vector<RunGroup> instance_groups(const std::vector<BenchRecord> &records) {
  return grouped(records, [](const BenchRecord &r, const std::string &plugin) {
    return with_plugin(r.file.empty() ? r.track : r.file, plugin);
  });
}

}  // namespace orvel
