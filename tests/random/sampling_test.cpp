// Edge cases of the seed rules and the sampling operations: exactly which values are drawn and
// how many steps of the stream each operation takes.
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

#include <gtest/gtest.h>

#include "platform/failure.h"
#include "random/fast_stream.h"
#include "random/sampling.h"
#include "random/seeded_hasher.h"

namespace drovane::random {
namespace {

// A stream with an arbitrary non-trivial state.
FastStream some_stream() { return FastStream::from_seed64(0x0123456789abcdefULL); }

// True when `after` is `before` advanced by exactly `steps` steps.
bool advanced_by(FastStream before, const FastStream &after, unsigned steps) {
  // The stream was passed by value, so stepping it leaves the caller's snapshot as it was.
  for (unsigned i = 0; i < steps; ++i) before.next_u64();
  return before.state() == after.state();
}

TEST(FastStreamSeed, AllZeroSeedTakesTheSplitMixState) {
  // Four zero words are a fixed point of xoshiro256++: it would return 0 for ever. The seed is
  // therefore replaced by a fixed non-zero state.
  const FastStream stream = FastStream::from_seed(Seed{});
  const std::array<uint64_t, 4> expected = {0xe220a8397b1dcdafULL, 0x6e789e6aa1b965f4ULL,
                                            0x06c45d188009454fULL, 0xf88bb8a8724c81ecULL};
  EXPECT_EQ(stream.state(), expected);
  // Ties the literal words above to the function, so the two cannot drift apart.
  EXPECT_EQ(splitmix_fill(0), expected);
}

TEST(FastStreamSeed, OneNonZeroByteAnywhereIsKeptAsIs) {
  for (unsigned byte = 0; byte < 32; ++byte) {
    Seed seed{};
    seed[byte] = 0x80;
    std::array<uint64_t, 4> expected{};
    // Seed bytes are grouped little-endian. Byte 13 falls in word 1 at shift 8 * 5 = 40, giving
    // 0x0000800000000000. A single set bit anywhere is enough to keep the seed from being
    // replaced.
    expected[byte / 8] = 0x80ULL << (8 * (byte % 8));
    EXPECT_EQ(FastStream::from_seed(seed).state(), expected) << "byte " << byte;
  }
}

TEST(FastStream, NextU32IsTheUpperHalfOfOneFullStep) {
  FastStream wide = some_stream();
  FastStream narrow = some_stream();
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(narrow.next_u32(), static_cast<uint32_t>(wide.next_u64() >> 32));
  // Equal states show that a 32-bit draw spends a whole step and does not keep the unused lower
  // half for the next call.
  EXPECT_EQ(narrow.state(), wide.state());
}

TEST(UniformBelow, OneReturnsZeroAfterExactlyOneDraw) {
  FastStream stream = some_stream();
  const FastStream before = stream;
  // Only 0 is possible, but the draw must still be spent: a shortcut that skipped it would shift
  // the values of later draws.
  EXPECT_EQ(uniform_below(stream, 1), 0u);
  EXPECT_TRUE(advanced_by(before, stream, 1));
}

// For n = 2^k the zone is all ones, so every draw is accepted and the result is the top k bits.
TEST(UniformBelow, PowersOfTwoAreNeverRejected) {
  // Stops at 31 because shifting a 32-bit value by 32 is undefined.
  for (unsigned k = 0; k < 32; ++k) {
    const uint32_t n = 1u << k;
    FastStream stream = some_stream();
    FastStream reference = some_stream();
    for (int i = 0; i < 200; ++i) {
      const uint32_t v = reference.next_u32();
      // The result is the upper half of v * 2^k. For k = 3 that is v * 8 >> 32, the same as v >>
      // 29. For k = 0 the shift would be by 32, so that case is written out as 0.
      ASSERT_EQ(uniform_below(stream, n), k == 0 ? 0u : v >> (32 - k)) << "n = " << n;
    }
    EXPECT_EQ(stream.state(), reference.state()) << "n = " << n;
  }
}

// The zone computed independently in 64-bit arithmetic; a draw is kept when the low half of the
// product lies in it. The ranges below reject often (2^31 + 1 about half the time), so the
// count of consumed draws is checked as well as the values.
TEST(UniformBelow, RejectsDrawsOutsideTheZoneAndRedraws) {
  const uint32_t ranges[] = {3, 7, 1000, 0x80000001u, 0xAAAAAAABu, 0xFFFFFFFFu};
  for (uint32_t n : ranges) {
    // Leaves zone + 1 accepted low halves, a multiple of n. For n = 3 the remainder is 1 and the
    // zone is 0xFFFFFFFE, so one low half is refused. For n = 0x80000001 the remainder is
    // 0x7FFFFFFF and the zone 0x80000000, which refuses nearly half.
    const uint64_t zone = 0xFFFFFFFFULL - ((0x100000000ULL - n) % n);
    FastStream stream = some_stream();
    FastStream reference = some_stream();
    unsigned rejected = 0;
    for (int i = 0; i < 500; ++i) {
      uint64_t product;
      // The factor is widened before multiplying, so the product keeps 64 bits. The loop leaves
      // the first accepted product behind for the comparison below.
      while (((product = static_cast<uint64_t>(reference.next_u32()) * n) & 0xFFFFFFFFULL) > zone)
        ++rejected;
      ASSERT_EQ(uniform_below(stream, n), product >> 32) << "n = " << n;
      ASSERT_LT(product >> 32, n);
    }
    EXPECT_EQ(stream.state(), reference.state()) << "n = " << n;
    // Near one rejection per accepted value is expected over 500 values, so 100 leaves a wide
    // margin while proving that the redraw path really ran.
    if (n == 0x80000001u) EXPECT_GT(rejected, 100u);
  }
}

TEST(FairCoin, TopBitOfOneFullStep) {
  FastStream stream = some_stream();
  FastStream reference = some_stream();
  int heads = 0;
  for (int i = 0; i < 64; ++i) {
    const bool expected = (reference.next_u64() >> 63) == 1;
    EXPECT_EQ(fair_coin(stream), expected);
    heads += expected;
  }
  EXPECT_EQ(stream.state(), reference.state());
  // The starting state is fixed, so these bounds give the same verdict on each run; they rule out
  // a coin stuck on one side.
  EXPECT_GT(heads, 0);
  EXPECT_LT(heads, 64);
}

TEST(Bernoulli, OneDrawsNothingAndZeroDrawsOnce) {
  FastStream stream = some_stream();
  const FastStream before = stream;
  EXPECT_TRUE(bernoulli(stream, 1.0));
  EXPECT_EQ(stream.state(), before.state());
  for (int i = 0; i < 16; ++i) EXPECT_FALSE(bernoulli(stream, 0.0));
  // Counted from before the call with 1.0, so sixteen steps in total also confirm that the first
  // call took none.
  EXPECT_TRUE(advanced_by(before, stream, 16));
}

TEST(Bernoulli, EqualsChanceOfOneDrawBelowOne) {
  // 1e-300 scaled by 2^64 truncates to 0, so it can never succeed but still costs a draw. The last
  // entry is the largest double below 1, next to the case that draws nothing.
  const double probabilities[] = {0.0, 1e-300, 0.25, 0.5, 0.7, 0.999999, std::nextafter(1.0, 0.0)};
  for (double p : probabilities) {
    FastStream stream = some_stream();
    FastStream reference = some_stream();
    for (int i = 0; i < 64; ++i)
      ASSERT_EQ(bernoulli(stream, p), chance(reference.next_u64(), p)) << p;
    EXPECT_EQ(stream.state(), reference.state());
  }
}

TEST(Bernoulli, InvalidProbabilityIsFatalWithoutADraw) {
  // NaN makes ordered comparisons false, so a test for "below 0 or above 1" would let it through.
  // The neighbour just above 1.0 checks that there is no tolerance.
  const double invalid[] = {1.5,
                            std::nextafter(1.0, 2.0),
                            -0.25,
                            -std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::infinity(),
                            std::numeric_limits<double>::quiet_NaN()};
  for (double p : invalid) {
    FastStream stream = some_stream();
    const FastStream before = stream;
    EXPECT_THROW(bernoulli(stream, p), platform::Failure) << p;
    // An unchanged state shows that the probability is checked before the stream is touched.
    EXPECT_EQ(stream.state(), before.state()) << p;
  }
}

TEST(Chance, ThresholdTruncatesAndSaturates) {
  // A double has 53 significant bits, so scaling 0.7 by 2^64 is exact and leaves the low 11 bits
  // zero.
  EXPECT_EQ(probability_threshold(0.7), 0xB333333333333000ULL);
  EXPECT_EQ(probability_threshold(0.5), 0x8000000000000000ULL);
  // The scaled value would be 2^64, one more than a uint64_t holds, so it is capped.
  EXPECT_EQ(probability_threshold(1.0), UINT64_MAX);
  EXPECT_EQ(probability_threshold(3.0), UINT64_MAX);
  EXPECT_EQ(probability_threshold(0.0), 0u);
  EXPECT_EQ(probability_threshold(-0.5), 0u);
  EXPECT_EQ(probability_threshold(std::numeric_limits<double>::quiet_NaN()), 0u);
  // The smallest positive double times 2^64 is still below 1 and truncates to 0.
  EXPECT_EQ(probability_threshold(std::numeric_limits<double>::denorm_min()), 0u);
  EXPECT_EQ(probability_threshold(std::ldexp(1.0, -64)), 1u);
}

TEST(Chance, PointSevenAndOneAtTheirEdges) {
  EXPECT_TRUE(chance(0xB333333333332FFFULL, 0.7));
  EXPECT_FALSE(chance(0xB333333333333000ULL, 0.7));
  EXPECT_TRUE(chance(0, 1.0));
  EXPECT_TRUE(chance(0xFFFFFFFFFFFFFFFEULL, 1.0));
  // The comparison is strict and the threshold for 1.0 is capped at this very value, so one draw
  // in 2^64 fails. bernoulli avoids this by answering 1.0 without a draw.
  EXPECT_FALSE(chance(0xFFFFFFFFFFFFFFFFULL, 1.0));
  for (uint64_t v : {uint64_t{0}, uint64_t{1}, UINT64_MAX}) {
    EXPECT_FALSE(chance(v, 0.0));
    EXPECT_FALSE(chance(v, std::numeric_limits<double>::quiet_NaN()));
  }
}

TEST(SeededHasher, KeysAreBigEndianGroupsXoredWithTheConstants) {
  Seed seed{};
  // Each byte equals its index, so the expected words below show the byte order directly: byte 0
  // is the highest of key 0, unlike the little-endian grouping of FastStream seeds.
  for (unsigned i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  const auto keys = orvel_algorithms::seeded_hasher(seed).keys;
  EXPECT_EQ(keys[0], 0x0001020304050607ULL ^ 0x243f6a8885a308d3ULL);
  EXPECT_EQ(keys[1], 0x08090a0b0c0d0e0fULL ^ 0x13198a2e03707344ULL);
  EXPECT_EQ(keys[2], 0x1011121314151617ULL ^ 0xa4093822299f31d0ULL);
  EXPECT_EQ(keys[3], 0x18191a1b1c1d1e1fULL ^ 0x082efa98ec4e6c89ULL);
  // XOR with zero changes nothing, so this seed exposes the constants themselves.
  EXPECT_EQ(orvel_algorithms::seeded_hasher(Seed{}).keys, orvel_algorithms::kSeededHasherConstants);
}

}  // namespace
}  // namespace drovane::random
