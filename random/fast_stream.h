// FastStream: the xoshiro256++ generator that drives the solver and the generator's draws.
#pragma once

#include <array>
#include <cstdint>

namespace drovane::random {

using Seed = std::array<uint8_t, 32>;

inline constexpr uint64_t rotl64(uint64_t x, unsigned k) {
  return (x << (k & 63)) | (x >> ((64 - k) & 63));
}

// SplitMix64: four words from x; they can never all be zero.
inline std::array<uint64_t, 4> splitmix_fill(uint64_t x) {
  std::array<uint64_t, 4> words{};
  for (uint64_t &word : words) {
    x += 0x9e3779b97f4a7c15ULL;
    uint64_t z = x;
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    word = z ^ (z >> 31);
  }
  return words;
}

// The output function of PCG32 over a 64-bit LCG state, eight outputs as 32 little-endian bytes.
inline Seed expand_seed64(uint64_t x) {
  Seed bytes{};
  uint64_t state = x;
  for (unsigned k = 0; k < 8; ++k) {
    state = state * 0x5851f42d4c957f2dULL + 0xa17654e46fbe17f3ULL;
    uint32_t xorshifted = static_cast<uint32_t>(((state >> 18) ^ state) >> 27);
    unsigned rot = static_cast<unsigned>(state >> 59);
    uint32_t out = (xorshifted >> rot) | (xorshifted << ((32 - rot) & 31));
    for (unsigned b = 0; b < 4; ++b) bytes[4 * k + b] = static_cast<uint8_t>(out >> (8 * b));
  }
  return bytes;
}

class FastStream {
 public:
  // The four state words are the seed's 8-byte little-endian groups; an all-zero seed would be
  // a fixed point of the generator, so it takes the SplitMix64 state of 0 instead.
  static FastStream from_seed(const Seed &seed) {
    std::array<uint64_t, 4> s{};
    bool all_zero = true;
    for (unsigned i = 0; i < 4; ++i) {
      uint64_t word = 0;
      for (unsigned b = 0; b < 8; ++b) word |= static_cast<uint64_t>(seed[8 * i + b]) << (8 * b);
      s[i] = word;
      all_zero = all_zero && word == 0;
    }
    if (all_zero) s = splitmix_fill(0);
    return FastStream(s);
  }

  static FastStream from_seed64(uint64_t x) { return from_seed(expand_seed64(x)); }

  __attribute__((always_inline)) uint64_t next_u64() {
    const uint64_t result = peek_u64();
    advance();
    return result;
  }

  // The word that next_u64 returns next, without drawing it; and the step of the state that
  // draws it, without computing the word. next_u64 is the one and then the other.
  __attribute__((always_inline)) uint64_t peek_u64() const { return rotl64(s0_ + s3_, 23) + s0_; }
  __attribute__((always_inline)) void advance() {
    const uint64_t t = s1_ << 17;
    s2_ ^= s0_;
    s3_ ^= s1_;
    s1_ ^= s2_;
    s0_ ^= s3_;
    s2_ ^= t;
    s3_ = rotl64(s3_, 45);
  }

  // The upper half of one full step; the lower half is discarded.
  uint32_t next_u32() { return static_cast<uint32_t>(next_u64() >> 32); }

  std::array<uint64_t, 4> state() const { return {s0_, s1_, s2_, s3_}; }

 private:
  explicit FastStream(const std::array<uint64_t, 4> &s)
      : s0_(s[0]), s1_(s[1]), s2_(s[2]), s3_(s[3]) {}
  uint64_t s0_, s1_, s2_, s3_;
};

}  // namespace drovane::random
