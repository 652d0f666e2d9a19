// Sampling operations over a FastStream, with the exact arithmetic that fixes what is drawn.
#pragma once

#include <cassert>
#include <cmath>
#include <cstdint>

#include "random/fast_stream.h"
#include "random/sampling_failure.h"

namespace drovane::random {

// q · 2^64 truncated toward zero, saturating: q ≤ 0 or NaN gives 0, 2^64 or more gives all ones.
inline uint64_t probability_threshold(double q) {
  double scaled = q * 18446744073709551616.0;
  if (!(scaled > 0.0)) return 0;
  if (scaled >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(scaled);
}

// True when the already drawn word v lies below the threshold of q. Draws nothing.
inline bool chance(uint64_t v, double q) { return v < probability_threshold(q); }

// A value in [0, n) by 32-bit widening multiply with rejection; n ≥ 1.
inline uint32_t uniform_below(FastStream &rng, uint32_t n) {
  assert(n >= 1);
  const uint32_t zone = 0xFFFFFFFFu - static_cast<uint32_t>((0u - n) % n);
  for (;;) {
    const uint64_t product = static_cast<uint64_t>(rng.next_u32()) * n;
    if (static_cast<uint32_t>(product) <= zone) return static_cast<uint32_t>(product >> 32);
  }
}

// One full step; true when its top bit is set.
inline bool fair_coin(FastStream &rng) { return (rng.next_u64() >> 63) != 0; }

// True with probability p: one draw for 0 ≤ p < 1, none for p = 1; anything else is fatal.
inline bool bernoulli(FastStream &rng, double p) {
  if (p >= 0.0 && p < 1.0) {
    const uint64_t threshold = static_cast<uint64_t>(p * 18446744073709551616.0);
    return rng.next_u64() < threshold;
  }
  if (p == 1.0) return true;
  raise_sampling_failure("invalid probability %.17g: it must lie in [0, 1]", p);
}

}  // namespace drovane::random
