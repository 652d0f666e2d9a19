// The drawing passes of generate_instance, shaped so that the work beside the draws runs in
// vector registers while the general-purpose ones step the generator.
//
// The generator's cost is the xoshiro256++ steps: about ten integer operations each, on four
// integer units. Every further integer operation a slot needs (the multiply of uniform_below,
// its comparison, the sign's shift, the loop's counter) competes with them for those units,
// while the vector units sit idle. The variable pass therefore keeps the general-purpose
// registers for stepping and forms four slots at a time in vector registers; the sign pass
// steps four lanes of its stream in vector registers as well.
#include "challenges/satisfiability/literal_draws.h"

#include <bit>
#include <cassert>
#include <cstring>

#include "random/sampling.h"
#include "random/stream_jump.h"

namespace orvel_challenges::satisfiability::generator {

namespace {

using drovane::random::FastStream;

using U64x2 = uint64_t __attribute__((vector_size(16)));
using U32x4 = uint32_t __attribute__((vector_size(16)));
using I32x4 = int32_t __attribute__((vector_size(16)));
using U64x4 = uint64_t __attribute__((vector_size(32)));
using U32x8 = uint32_t __attribute__((vector_size(32)));

void plain_variables(FastStream &stream, uint32_t w, int32_t *table, uint64_t slots) {
  for (uint64_t k = 0; k < slots; ++k)
    table[k] = static_cast<int32_t>(1 + drovane::random::uniform_below(stream, w));
}

// The literal of variable t under the mask m of its sign draw: m is the draw's upper half
// shifted right arithmetically by 31, all ones when bit 63 is set (a true coin, sign +1), else
// zero; m - (t ^ m) is then t or -t. Exact for every t but INT32_MIN, which no variable
// reaches. For one slot or, lane by lane, for four.
template <class Slots>
inline Slots signed_literal(Slots variable, Slots mask) {
  return mask - (variable ^ mask);
}

void plain_signs(FastStream &stream, int32_t *table, uint64_t slots) {
  for (uint64_t k = 0; k < slots; ++k) {
    const int32_t mask = static_cast<int32_t>(stream.next_u64() >> 32) >> 31;
    table[k] = signed_literal(table[k], mask);
  }
}

// Four xoshiro256++ streams side by side, lane j of each word being stream j.
struct FourStreams {
  U64x4 s0, s1, s2, s3;

  // One step of every lane: the same operations as FastStream::next_u64, the rotations
  // spelled out (a function returning a 32-byte vector would need AVX for its calling
  // convention). The result is handed out as eight 32-bit halves, low half first.
  __attribute__((always_inline)) void next(U32x8 &out) {
    const U64x4 sum = s0 + s3;
    const U64x4 result = ((sum << 23) | (sum >> 41)) + s0;
    const U64x4 t = s1 << 17;
    s2 ^= s0;
    s3 ^= s1;
    s1 ^= s2;
    s0 ^= s3;
    s2 ^= t;
    s3 = (s3 << 45) | (s3 >> 19);
    out = (U32x8)result;  // a vector cast reinterprets the bits
  }

  void set_lane(unsigned j, const FastStream &stream) {
    const std::array<uint64_t, 4> state = stream.state();
    s0[j] = state[0];
    s1[j] = state[1];
    s2[j] = state[2];
    s3[j] = state[3];
  }

  FastStream lane(unsigned j) const {
    return drovane::random::stream_with_state({s0[j], s1[j], s2[j], s3[j]});
  }
};

// The stream is a value here, not the caller's object: the vector stores below are byte copies,
// which may alias anything, and would otherwise force the state out of registers every group.
FastStream grouped_variables(FastStream stream, uint32_t w, int32_t *table, uint64_t slots) {
  const uint32_t zone = 0xFFFFFFFFu - (0u - w) % w;

  // Four draws at a time. Their products with w are formed in vector registers, off the
  // generator's chain; when none of the four is rejected (all but a small share of groups)
  // they fill the next four slots at once. Otherwise the group is taken draw by draw, the
  // accepted ones filling the next slots in order, exactly as uniform_below would: a rejected
  // draw is simply followed by the next one.
  const U64x2 width = {w, w};
  const U32x4 zones = {zone, zone, zone, zone};
  uint64_t k = 0;
  while (slots - k >= 4) {
    const uint64_t d0 = stream.next_u64(), d1 = stream.next_u64(), d2 = stream.next_u64(),
                   d3 = stream.next_u64();
    const U64x2 low_pair = {d0, d1}, high_pair = {d2, d3};
    // next_u32 is the upper half of a draw; the products are 32 by 32 bits, 64 wide.
    const U32x4 first = std::bit_cast<U32x4>((low_pair >> 32) * width);
    const U32x4 second = std::bit_cast<U32x4>((high_pair >> 32) * width);
    const U32x4 low = __builtin_shufflevector(first, second, 0, 2, 4, 6);
    const U32x4 high = __builtin_shufflevector(first, second, 1, 3, 5, 7);
    const I32x4 rejected = std::bit_cast<I32x4>(low > zones);
    if (__builtin_expect((rejected[0] | rejected[1] | rejected[2] | rejected[3]) != 0, 0)) {
      for (unsigned i = 0; i < 4; ++i)
        if (low[i] <= zone) table[k++] = static_cast<int32_t>(high[i] + 1);
      continue;
    }
    const U32x4 variables = high + 1u;
    std::memcpy(table + k, &variables, sizeof variables);
    k += 4;
  }
  plain_variables(stream, w, table + k, slots - k);
  return stream;
}

}  // namespace

void draw_variables(FastStream &stream, uint32_t w, int32_t *table, uint64_t slots) {
  assert(w >= 1);
  // The more draws are rejected, the more groups take the draw-by-draw branch, each a
  // mispredicted jump. Up to about one rejected draw in 64 the grouped form is still the faster
  // one; at one in four it is a third slower than the plain loop, which then serves.
  const uint32_t rejected_share =
      (0u - w) % w;  // the values of next_u32 that uniform_below rejects
  if (rejected_share >= (1u << 26))
    plain_variables(stream, w, table, slots);
  else
    stream = grouped_variables(stream, w, table, slots);
}

namespace {

// Four steps give four draws per lane; the upper halves, transposed, give each lane's four
// consecutive slots in one register. Always inlined, so that each caller below compiles it for
// its own instruction set.
__attribute__((always_inline)) inline void sign_quarters(FourStreams &lanes, int32_t *table,
                                                         uint64_t quarter) {
  for (uint64_t i = 0; i < quarter; i += 4) {
    U32x8 a0, a1, a2, a3;
    lanes.next(a0);
    lanes.next(a1);
    lanes.next(a2);
    lanes.next(a3);
    const U32x8 upper01 = __builtin_shufflevector(a0, a1, 1, 9, 3, 11, 5, 13, 7, 15);
    const U32x8 upper23 = __builtin_shufflevector(a2, a3, 1, 9, 3, 11, 5, 13, 7, 15);
    const U32x4 upper[4] = {__builtin_shufflevector(upper01, upper23, 0, 1, 8, 9),
                            __builtin_shufflevector(upper01, upper23, 2, 3, 10, 11),
                            __builtin_shufflevector(upper01, upper23, 4, 5, 12, 13),
                            __builtin_shufflevector(upper01, upper23, 6, 7, 14, 15)};
    for (unsigned j = 0; j < 4; ++j) {
      int32_t *const slot = table + j * quarter + i;
      I32x4 literals;
      std::memcpy(&literals, slot, sizeof literals);
      literals = signed_literal(literals, std::bit_cast<I32x4>(upper[j]) >> 31);
      std::memcpy(slot, &literals, sizeof literals);
    }
  }
}

void sign_quarters_baseline(FourStreams &lanes, int32_t *table, uint64_t quarter) {
  sign_quarters(lanes, table, quarter);
}

#if defined(__x86_64__)
// With AVX2 a lane word of four 64-bit lanes is one register instead of two, which halves the
// instructions per step.
__attribute__((target("avx2"))) void sign_quarters_avx2(FourStreams &lanes, int32_t *table,
                                                        uint64_t quarter) {
  sign_quarters(lanes, table, quarter);
}
#endif

}  // namespace

bool sign_pass_code_available(SignPassCode code) {
  if (code == SignPassCode::baseline) return true;
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

void draw_signs(FastStream stream, int32_t *table, uint64_t slots) {
  const bool avx2 = sign_pass_code_available(SignPassCode::avx2);
  draw_signs(stream, table, slots, avx2 ? SignPassCode::avx2 : SignPassCode::baseline);
}

void draw_signs(FastStream stream, int32_t *table, uint64_t slots, SignPassCode code) {
  assert(sign_pass_code_available(code));
  // Four parts of the one sign stream are drawn side by side, so that four independent chains
  // of steps share the vector units: lane j starts j · quarter steps ahead, by a jump, and
  // signs the j-th quarter of the table. Lane 3 ends where the remainder begins. Short tables
  // are not worth the jumps.
  constexpr uint64_t kShortest = uint64_t{1} << 16;
  if (slots < kShortest) return plain_signs(stream, table, slots);
  const uint64_t quarter = (slots / 4) & ~uint64_t{3};
  const drovane::random::StreamJump jump(quarter);
  FourStreams lanes;
  lanes.set_lane(0, stream);
  for (unsigned j = 1; j < 4; ++j) {
    stream = jump.apply(stream);
    lanes.set_lane(j, stream);
  }
#if defined(__x86_64__)
  if (code == SignPassCode::avx2)
    sign_quarters_avx2(lanes, table, quarter);
  else
#endif
    sign_quarters_baseline(lanes, table, quarter);
  FastStream rest = lanes.lane(3);
  plain_signs(rest, table + 4 * quarter, slots - 4 * quarter);
}

}  // namespace orvel_challenges::satisfiability::generator
