// seeded_hasher: the four 64-bit keys of a keyed hash state, derived from a 32-byte seed.
#pragma once

#include <array>
#include <cstdint>

#include "random/fast_stream.h"

namespace orvel_algorithms {

// The fixed constants of the hash, one per key: the first 256 bits of the fractional part of
// pi in four 64-bit groups. Any fixed words would do; these are chosen so that nothing is
// hidden in them.
inline constexpr std::array<uint64_t, 4> kSeededHasherConstants = {
    0x243f6a8885a308d3ULL, 0x13198a2e03707344ULL, 0xa4093822299f31d0ULL, 0x082efa98ec4e6c89ULL};

struct SeededHasherKeys {
  std::array<uint64_t, 4> keys;
};

// Key i is bytes 8i to 8i+7 of the seed read as a big-endian integer, XORed with constant i.
inline constexpr SeededHasherKeys seeded_hasher(const drovane::random::Seed &seed) {
  SeededHasherKeys result{};
  for (unsigned i = 0; i < 4; ++i) {
    uint64_t word = 0;
    for (unsigned b = 0; b < 8; ++b) word = (word << 8) | seed[8 * i + b];
    result.keys[i] = word ^ kSeededHasherConstants[i];
  }
  return result;
}

}  // namespace orvel_algorithms
