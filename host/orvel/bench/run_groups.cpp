#include "host/orvel/bench/run_groups.h"

#include <algorithm>
#include <map>

namespace orvel {

std::vector<RunGroup> run_groups(const std::vector<BenchRecord> &records) {
  const auto labels = plugin_labels(records);
  auto place = [&](const BenchRecord &r) -> std::size_t {
    for (std::size_t i = 0; i < labels.size(); ++i)
      if (labels[i].first == r.settings.plugin_sha256) return i;
    return 0;
  };
  auto label = [&](const BenchRecord &r) -> std::string {
    return labels.size() < 2 ? "" : std::string(1, static_cast<char>('A' + place(r) % 26));
  };
  std::vector<std::string> rows;
  for (const BenchRecord &r : records)
    if (std::find(rows.begin(), rows.end(), row_of(r)) == rows.end()) rows.push_back(row_of(r));
  const bool per_row = rows.size() * std::max<std::size_t>(labels.size(), 1) <= kMostPlotLines;
  std::vector<RunGroup> groups;
  std::map<std::string, std::size_t> index;
  for (const BenchRecord &r : records) {
    const std::string plugin = label(r);
    std::string name = per_row          ? row_of(r) + (plugin.empty() ? "" : " [" + plugin + "]")
                       : plugin.empty() ? "all runs"
                                        : "plug-in " + plugin;
    auto [it, added] = index.try_emplace(name, groups.size());
    if (added) groups.push_back(RunGroup{name, {}, place(r)});
    groups[it->second].runs.push_back(&r);
  }
  return groups;
}

}  // namespace orvel
