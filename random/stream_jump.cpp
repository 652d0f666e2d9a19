// StreamJump: polynomial arithmetic modulo the characteristic polynomial of xoshiro256++.
#include "random/stream_jump.h"

#include <cassert>

namespace drovane::random {

namespace {

using Polynomial = std::array<uint64_t, 4>;

// The characteristic polynomial of the xoshiro256++ transition without its x^256 term; bit i
// of word i / 64 is the coefficient of x^i. (x^(2^128) modulo it is the generator's published
// jump constant.)
constexpr Polynomial kCharacteristic = {0x9d116f2bb0f0f001ULL, 0x0280002bcefd1a5eULL,
                                        0x04b4edcf26259f85ULL, 0x0003c03c3f3ecb19ULL};

// a · x modulo the characteristic polynomial: a shift, and x^256 replaced by the lower terms.
Polynomial times_x(Polynomial a) {
  const bool overflows = (a[3] >> 63) != 0;
  for (unsigned i = 3; i > 0; --i) a[i] = (a[i] << 1) | (a[i - 1] >> 63);
  a[0] <<= 1;
  if (overflows)
    for (unsigned i = 0; i < 4; ++i) a[i] ^= kCharacteristic[i];
  return a;
}

// a · b modulo the characteristic polynomial, by Horner's rule over the coefficients of b.
Polynomial product(const Polynomial &a, const Polynomial &b) {
  Polynomial result{};
  for (int bit = 255; bit >= 0; --bit) {
    result = times_x(result);
    if ((b[bit / 64] >> (bit % 64)) & 1)
      for (unsigned i = 0; i < 4; ++i) result[i] ^= a[i];
  }
  return result;
}

}  // namespace

StreamJump::StreamJump(uint64_t steps) : polynomial_{1, 0, 0, 0} {
  // x^steps by squaring and multiplying by x, from the top set bit of steps down.
  if (steps == 0) return;
  for (int bit = 63 - __builtin_clzll(steps); bit >= 0; --bit) {
    polynomial_ = product(polynomial_, polynomial_);
    if ((steps >> bit) & 1) polynomial_ = times_x(polynomial_);
  }
}

FastStream StreamJump::apply(const FastStream &stream) const {
  // r(T) · s = sum of the coefficients of r times T^i · s, the states the stream passes through.
  FastStream walker = stream;
  std::array<uint64_t, 4> state{};
  for (unsigned bit = 0; bit < 256; ++bit) {
    if ((polynomial_[bit / 64] >> (bit % 64)) & 1) {
      const std::array<uint64_t, 4> passing = walker.state();
      for (unsigned i = 0; i < 4; ++i) state[i] ^= passing[i];
    }
    walker.next_u64();
  }
  return stream_with_state(state);
}

FastStream stream_with_state(const std::array<uint64_t, 4> &state) {
  assert((state[0] | state[1] | state[2] | state[3]) != 0);
  // A seed's 8-byte groups are the state words, little-endian.
  Seed bytes{};
  for (unsigned i = 0; i < 4; ++i)
    for (unsigned b = 0; b < 8; ++b) bytes[8 * i + b] = static_cast<uint8_t>(state[i] >> (8 * b));
  return FastStream::from_seed(bytes);
}

}  // namespace drovane::random
