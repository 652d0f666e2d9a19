// Largest first onto the least loaded shard: no shard ends up more than the largest instance
// above the others, where dealing instances out in turn can give one shard every large file
// (a directory of families that each hold one large file per N).
#include "host/orvel/bench/shard_split.h"

#include <algorithm>
#include <numeric>
#include <queue>
#include <utility>

namespace orvel {

std::vector<uint64_t> split_by_size(const std::vector<uint64_t> &sizes, uint64_t count) {
  std::vector<uint64_t> shard(sizes.size(), 0);
  if (count <= 1) return shard;
  std::vector<std::size_t> order(sizes.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return sizes[a] > sizes[b]; });
  // (total size, shard), the smallest on top; totals saturate rather than wrap.
  using Load = std::pair<uint64_t, uint64_t>;
  std::priority_queue<Load, std::vector<Load>, std::greater<Load>> loads;
  for (uint64_t k = 0; k < count && k < sizes.size(); ++k) loads.push({0, k});
  for (const std::size_t i : order) {
    Load least = loads.top();
    loads.pop();
    shard[i] = least.second;
    least.first = sizes[i] > UINT64_MAX - least.first ? UINT64_MAX : least.first + sizes[i];
    loads.push(least);
  }
  return shard;
}

}  // namespace orvel
