// How a batch is split into shards: by the sizes of its instances, so that shards of files of
// very different sizes take about as long as each other.
#pragma once

#include <cstdint>
#include <vector>

namespace orvel {

// The name the split is recorded under in a batch's plan: the size of an instance is its
// clause count.
inline constexpr const char *kShardSplit = "clause_count";

// The shard, from 0 to count - 1, of each instance of a batch, given the instances' sizes in
// batch order: the largest instance first (the earlier one among equals), each to the shard with
// the smallest total so far (the lowest-numbered among equals). Instances of one size therefore
// go round, shard K taking the instances K, K + N, K + 2N, ... (from 1); a shard runs its
// instances in batch order. Every input gives the same split on every machine.
std::vector<uint64_t> split_by_size(const std::vector<uint64_t> &sizes, uint64_t count);

}  // namespace orvel
