// The split of a batch into shards by instance size: instances of one size go round as they
// always did, and large instances are spread over the shards instead of falling into one.
#include "host/orvel/bench/shard_split.h"

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

namespace orvel {
namespace {

struct SplitCase {
  const char *what;
  std::vector<uint64_t> sizes;
  uint64_t count;
  std::vector<uint64_t> shards;
};

TEST(ShardSplit, SplitsByTotalSizeLargestFirst) {
  const std::vector<SplitCase> cases = {
      {"one size goes round", {5, 5, 5, 5, 5}, 2, {0, 1, 0, 1, 0}},
      // Dealt out in turn, both large instances would fall into shard 4.
      {"every fourth instance large", {1, 1, 1, 8, 1, 1, 1, 8}, 4, {2, 3, 2, 0, 3, 2, 3, 1}},
      {"one shard", {3, 1, 2}, 1, {0, 0, 0}},
      {"more shards than instances", {7, 7}, 5, {0, 1}},
      {"totals saturate", {UINT64_MAX, UINT64_MAX, 1}, 2, {0, 1, 0}},
      {"no instance", {}, 3, {}},
  };
  for (const SplitCase &c : cases) EXPECT_EQ(split_by_size(c.sizes, c.count), c.shards) << c.what;
}

TEST(ShardSplit, NoShardHoldsMoreThanTheLargestInstanceAboveAnother) {
  std::mt19937_64 random(7);
  for (int round = 0; round < 20; ++round) {
    std::vector<uint64_t> sizes(1 + random() % 200);
    for (uint64_t &size : sizes) size = 1 + random() % (round % 2 ? 1000 : 1000000);
    const uint64_t count = 1 + random() % 16;
    const std::vector<uint64_t> shards = split_by_size(sizes, count);
    ASSERT_EQ(shards.size(), sizes.size());
    std::vector<uint64_t> totals(count, 0);
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      ASSERT_LT(shards[i], count);
      totals[shards[i]] += sizes[i];
    }
    if (sizes.size() < count) continue;  // some shards have nothing to run
    const uint64_t largest = *std::max_element(sizes.begin(), sizes.end());
    EXPECT_LE(*std::max_element(totals.begin(), totals.end()) -
                  *std::min_element(totals.begin(), totals.end()),
              largest)
        << "round " << round;
  }
}

}  // namespace
}  // namespace orvel
