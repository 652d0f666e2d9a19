// StreamJump: moves a FastStream ahead by a fixed number of steps without taking them.
#pragma once

#include <array>
#include <cstdint>

#include "random/fast_stream.h"

namespace drovane::random {

// The xoshiro256++ state transition is linear over GF(2), so taking k steps is multiplying the
// state by T^k, and T^k equals r(T) for the remainder r of x^k divided by the characteristic
// polynomial of T (T satisfies that polynomial). A jump therefore costs a polynomial power
// modulo a 256-bit polynomial once, then 256 steps per stream it is applied to, whatever k is.
// It lets independent parts of one long stream be drawn side by side.
class StreamJump {
 public:
  explicit StreamJump(uint64_t steps);

  // The stream that `stream` becomes after `steps` calls of next_u64.
  FastStream apply(const FastStream &stream) const;

  // x^steps modulo the characteristic polynomial; bit i of word i / 64 is the coefficient of x^i.
  const std::array<uint64_t, 4> &polynomial() const { return polynomial_; }

 private:
  std::array<uint64_t, 4> polynomial_;
};

// The stream whose four state words are `state`, which must not be all zero.
FastStream stream_with_state(const std::array<uint64_t, 4> &state);

}  // namespace drovane::random
