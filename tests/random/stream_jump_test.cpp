// StreamJump against the steps it stands for: short counts stepped out, long ones composed.
#include <cstdint>

#include <gtest/gtest.h>

#include "random/fast_stream.h"
#include "random/stream_jump.h"

namespace drovane::random {
namespace {

FastStream stepped(FastStream stream, uint64_t steps) {
  for (uint64_t i = 0; i < steps; ++i) stream.next_u64();
  return stream;
}

// Counts below, at and above the degree 256 of the polynomial (where the reduction first acts),
// and long ones with many reductions.
TEST(StreamJump, EqualsThatManySteps) {
  const FastStream starts[] = {FastStream::from_seed64(0x0123456789abcdefULL),
                               FastStream::from_seed(Seed{})};
  for (const FastStream &start : starts) {
    for (uint64_t steps :
         {0ULL, 1ULL, 2ULL, 63ULL, 64ULL, 255ULL, 256ULL, 257ULL, 1000ULL, 65536ULL, 3200251ULL}) {
      EXPECT_EQ(StreamJump(steps).apply(start).state(), stepped(start, steps).state()) << steps;
    }
  }
}

// Beyond what can be stepped out: jumps of a and then b steps land where one of a + b does, in
// either order, for counts that set the top bits of the exponent.
TEST(StreamJump, LongJumpsCompose) {
  const FastStream start = FastStream::from_seed64(42);
  const uint64_t a = (uint64_t{1} << 63) + 12345, b = (uint64_t{1} << 62) + 0x0123456789ULL;
  const FastStream together = StreamJump(a + b).apply(start);
  EXPECT_EQ(StreamJump(b).apply(StreamJump(a).apply(start)).state(), together.state());
  EXPECT_EQ(StreamJump(a).apply(StreamJump(b).apply(start)).state(), together.state());
  EXPECT_NE(together.state(), start.state());
  // A jump of a + 1000 is a jump of a, then 1000 plain steps.
  EXPECT_EQ(StreamJump(a + 1000).apply(start).state(),
            stepped(StreamJump(a).apply(start), 1000).state());
}

TEST(StreamJump, StreamWithStateKeepsTheWords) {
  const std::array<uint64_t, 4> state = {1, 0, 0xFFFFFFFFFFFFFFFFULL, 0x8000000000000000ULL};
  EXPECT_EQ(stream_with_state(state).state(), state);
}

}  // namespace
}  // namespace drovane::random
