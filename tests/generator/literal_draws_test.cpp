// The generator's drawing passes against the plain draw-by-draw forms: the same table and the
// same stream position, over ranges that reject rarely, often, or never, and table sizes around
// the passes' group and lane boundaries.
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/instance_generator.h"
#include "challenges/satisfiability/literal_draws.h"
#include "random/fast_stream.h"
#include "random/sampling.h"

namespace orvel_challenges::satisfiability {
namespace {

using drovane::random::FastStream;

std::vector<int32_t> plain_variables(FastStream &stream, uint32_t w, uint64_t slots) {
  std::vector<int32_t> table(slots);
  for (int32_t &slot : table)
    slot = static_cast<int32_t>(1 + drovane::random::uniform_below(stream, w));
  return table;
}

void plain_signs(FastStream &stream, std::vector<int32_t> &table) {
  for (int32_t &slot : table) slot = drovane::random::fair_coin(stream) ? slot : -slot;
}

// How many of the next `draws` upper halves uniform_below(w) would reject.
uint64_t rejections_ahead(FastStream stream, uint32_t w, uint64_t draws) {
  const uint32_t zone = 0xFFFFFFFFu - (0u - w) % w;
  uint64_t rejected = 0;
  for (uint64_t i = 0; i < draws; ++i)
    rejected += static_cast<uint32_t>(uint64_t{stream.next_u32()} * w) > zone;
  return rejected;
}

// 2^26 + 1 rejects about one draw in 64 (the most the grouped form takes on), 10^6 about one
// in 4400; powers of two never reject; 0x55555556 and 1.5 · 2^30 reject a third and a quarter.
constexpr uint32_t kRanges[] = {
    1, 2, 3, 100, 1000000, 1u << 26, (1u << 26) + 1, 0x55555556u, 0x60000000u, 0x7FFFFFFEu};

TEST(GeneratorVariableDraws, EqualUniformBelowDrawByDraw) {
  for (uint32_t w : kRanges) {
    for (uint64_t slots : {0, 1, 3, 4, 5, 7, 8, 1001, 100003}) {
      for (uint64_t seed : {1, 2}) {
        FastStream reference = FastStream::from_seed64(seed * 0x9e3779b97f4a7c15ULL + w);
        FastStream stream = reference;
        const std::vector<int32_t> expected = plain_variables(reference, w, slots);
        std::vector<int32_t> table(slots + 1, 0x5A5A5A5A);  // one slot past the end, to see it kept
        generator::draw_variables(stream, w, table.data(), slots);
        EXPECT_EQ(table.back(), 0x5A5A5A5A) << w << " " << slots;
        table.pop_back();
        EXPECT_EQ(table, expected) << "w " << w << ", " << slots << " slots";
        EXPECT_EQ(stream.state(), reference.state()) << "w " << w << ", " << slots << " slots";
      }
    }
  }
  // The cases above do reach the rejections of the grouped form, many of them.
  EXPECT_GT(rejections_ahead(FastStream::from_seed64(7), (1u << 26) + 1, 100003), 1000u);
}

TEST(GeneratorSignDraws, EqualFairCoinSlotBySlot) {
  using generator::SignPassCode;
  ASSERT_TRUE(generator::sign_pass_code_available(SignPassCode::baseline));
  for (SignPassCode code : {SignPassCode::baseline, SignPassCode::avx2}) {
    if (!generator::sign_pass_code_available(code)) continue;  // no AVX2 on this processor
    // Around the shortest table drawn in four lanes (2^16 slots), lane lengths that are and are
    // not whole groups of four, and a long table.
    for (uint64_t slots : {0, 5, 65535, 65536, 65537, 65551, 262147, 1000003}) {
      std::vector<int32_t> variables(slots);
      for (uint64_t k = 0; k < slots; ++k)
        variables[k] = static_cast<int32_t>(1 + (k * 2654435761u) % 0x7FFFFFFEu);
      FastStream reference = FastStream::from_seed64(slots);
      std::vector<int32_t> expected = variables;
      plain_signs(reference, expected);
      std::vector<int32_t> table = variables;
      table.push_back(0x5A5A5A5A);
      generator::draw_signs(FastStream::from_seed64(slots), table.data(), slots, code);
      EXPECT_EQ(table.back(), 0x5A5A5A5A) << slots;
      table.pop_back();
      EXPECT_EQ(table, expected) << slots << " slots, code " << static_cast<int>(code);
    }
  }
}

// The whole instance against the plain form of the two passes, on tracks whose variable draws
// reject rarely, often (grouped form) and a quarter of the time (plain form).
TEST(GeneratorVariableDraws, WholeInstancesEqualThePlainPasses) {
  Seed seed{};
  for (unsigned i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(0xA5 ^ (i * 37));
  for (const Track track :
       {Track{1000000, 4267}, Track{(1u << 26) + 1, 2}, Track{0x60000000u, 1}}) {
    const Challenge challenge = Challenge::generate_instance(seed, track);
    FastStream stream = FastStream::from_seed(generator::literal_stream_seed(seed));
    std::vector<int32_t> expected = plain_variables(
        stream, static_cast<uint32_t>(track.variable_count), challenge.clauses.literal_count());
    plain_signs(stream, expected);
    ASSERT_EQ(challenge.clauses.literal_count(),
              3 * generator::clause_count(track.variable_count, track.clause_ratio_permille));
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), challenge.clauses.literals().begin()))
        << "n = " << track.variable_count;
  }
}

}  // namespace
}  // namespace orvel_challenges::satisfiability
