// Hyperparameter texts with many keys: keys whose FNV-1a hashes agree in their low bits (the
// slot a hash index with a power-of-two table takes), and random keys of the same length.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace json_test {

// The low bits in which every crafted key's 64-bit FNV-1a hash agrees: enough for tables of up
// to 2^24 slots, far beyond the texts built here.
inline constexpr unsigned kCollidingBits = 24;
// Bytes per block of a crafted key.
inline constexpr uint64_t kBlockLength = 4;

// 64-bit FNV-1a of `bytes`.
uint64_t fnv1a(const std::string &bytes);

// 2^blocks distinct keys of blocks * kBlockLength letters and digits whose FNV-1a hashes agree
// in their low kCollidingBits bits. Block i offers two alternatives that lead from the state
// after the blocks before it to the same low bits; every key picks one of each pair, so the
// collision carries through all blocks. Deterministic: the same keys on every run.
std::vector<std::string> colliding_keys(unsigned blocks);

// `count` keys of `length` random letters and digits, from a fixed seed.
std::vector<std::string> random_keys(uint64_t count, uint64_t length, uint64_t seed);

// The object {"key":0,...} with the keys in the order given.
std::string object_text(const std::vector<std::string> &keys);

}  // namespace json_test
