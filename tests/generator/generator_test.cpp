// generate_instance, step by step and as a whole: seeding, range check, clause count, shape
// check, draw order and the copied fields.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <vector>

#include <gtest/gtest.h>

#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/instance_generator.h"
#include "tests/random/vector_files.h"

namespace orvel_challenges::satisfiability {
namespace {

using drovane::test::bytes_from_hex;
using drovane::test::load_vector_file;
using drovane::test::seed_from_hex;

std::vector<std::vector<int32_t>> rows(const Challenge &challenge) {
  std::vector<std::vector<int32_t>> result;
  for (uint64_t i = 0; i < challenge.clauses.size(); ++i)
    result.emplace_back(challenge.clauses[i].begin(), challenge.clauses[i].end());
  return result;
}

std::vector<int32_t> row(const Challenge &challenge, uint64_t i) {
  return {challenge.clauses[i].begin(), challenge.clauses[i].end()};
}

// FNV-1a over the literals' 32-bit patterns, one step per literal, in clause order.
uint64_t literal_checksum(const Challenge &challenge) {
  uint64_t h = 0xcbf29ce484222325ULL;
  for (int32_t literal : challenge.clauses.literals())
    h = (h ^ static_cast<uint32_t>(literal)) * 0x100000001b3ULL;
  return h;
}

Seed counting_seed() {
  Seed seed{};
  for (unsigned i = 0; i < 32; ++i) seed[i] = static_cast<uint8_t>(i);
  return seed;
}

// The zero key's first 32 keystream words are blocks 0 and 1 of the published all-zero vector,
// so the derived seed is the low byte of each of its words: bytes 0, 4, 8, ... of the keystream.
TEST(GeneratorSeeding, LowBytesOfTheFirstThirtyTwoBlockStreamWords) {
  const auto file = load_vector_file("chacha12.json");
  const auto &zero_key = file["vectors"][0];
  ASSERT_EQ(zero_key["key_hex"], std::string(64, '0'));
  ASSERT_EQ(zero_key["nonce_hex"], std::string(16, '0'));
  ASSERT_EQ(zero_key["rounds"], 12);
  const std::vector<uint8_t> keystream = bytes_from_hex(zero_key["keystream_hex"]);
  ASSERT_EQ(keystream.size(), 128u);
  const Seed derived = generator::literal_stream_seed(Seed{});
  for (unsigned i = 0; i < 32; ++i) EXPECT_EQ(derived[i], keystream[4 * i]) << "byte " << i;
}

TEST(GeneratorRange, LowThirtyTwoBitsReadAsSignedPlusOne) {
  struct Case {
    uint64_t variable_count;
    std::optional<uint32_t> end;
  };
  const Case cases[] = {
      {0, std::nullopt},
      {1, 2u},
      {100, 101u},
      {0x7FFFFFFEULL, 0x7FFFFFFFu},   // 2^31 - 2 passes
      {0x7FFFFFFFULL, std::nullopt},  // 2^31 - 1 wraps to the most negative value
      {0x80000000ULL, std::nullopt},
      {0xFFFFFFFFULL, std::nullopt},   // -1 + 1 = 0
      {0x100000000ULL, std::nullopt},  // low bits 0
      {0x100000005ULL, 6u},            // only the low bits are checked
  };
  for (const Case &c : cases)
    EXPECT_EQ(generator::variable_range_end(c.variable_count), c.end) << c.variable_count;
}

TEST(GeneratorClauseCount, DoublePrecisionFloorWithSaturation) {
  struct Case {
    uint64_t n;
    uint32_t r;
    uint64_t m;
  };
  const Case cases[] = {
      {100, 4267, 426},  // 426.7
      {1000000, 4267, 4267000},
      {999, 1, 0},  // n · r below 1000
      {5, 0, 0},
      {1000, 1, 1},
      {3, 333, 0},  // 0.999
      // 2^53 + 1 rounds to 2^53 on conversion: the count is formed from the rounded value.
      {(uint64_t{1} << 53) + 1, 1000, uint64_t{1} << 53},
      // 2^64 - 1 converts to 2^64; times 4294967295 / 1000 is far beyond 2^64 and saturates.
      {UINT64_MAX, UINT32_MAX, UINT64_MAX},
      // n · r rounds before the division: (2^63 · 1000) / 1000 is exactly 2^63.
      {uint64_t{1} << 63, 1000, uint64_t{1} << 63},
  };
  for (const Case &c : cases)
    EXPECT_EQ(generator::clause_count(c.n, c.r), c.m) << c.n << " " << c.r;
}

TEST(GeneratorShape, ThreeTimesTheCountMustStayBelowTwoToThe63) {
  const uint64_t largest = ((uint64_t{1} << 63) - 1) / 3;  // 3 · largest = 2^63 - 2
  EXPECT_TRUE(generator::literal_table_fits(0));
  EXPECT_TRUE(generator::literal_table_fits(largest));
  EXPECT_FALSE(generator::literal_table_fits(largest + 1));         // 3 · (largest + 1) = 2^63 + 1
  EXPECT_FALSE(generator::literal_table_fits(UINT64_MAX / 3 + 1));  // overflows 64 bits
  EXPECT_FALSE(generator::literal_table_fits(UINT64_MAX));
}

// Expected clauses from reference_generator.py, an independent big-integer implementation
// written from the generator's description (ChaCha12 keystream, low bytes, xoshiro256++,
// rejection sampling, variables then signs). The zero seed's stream seed is checked against the
// published keystream above. The same script agrees with orvel generate on the full
// n = 10^6, 4267 permille instance, literal by literal.
TEST(GeneratorGolden, SmallInstancesLiteralByLiteral) {
  const Challenge five = Challenge::generate_instance(Seed{}, Track{5, 1000});
  EXPECT_EQ(rows(five), (std::vector<std::vector<int32_t>>{
                            {-1, -4, -5}, {-5, 5, 5}, {-2, -5, 1}, {4, 5, -2}, {4, -1, 5}}));

  const Seed tc8 =
      seed_from_hex("c46ec1b18ce8a878725a37e780dfb7351f68ed2e194c79fbc6aebee1a667975d");
  const Challenge three = Challenge::generate_instance(tc8, Track{3, 2000});
  EXPECT_EQ(rows(three),
            (std::vector<std::vector<int32_t>>{
                {1, -3, 2}, {-2, 1, -1}, {-2, 1, 1}, {3, -3, 3}, {2, -1, 2}, {-2, 3, -1}}));

  const Challenge one = Challenge::generate_instance(Seed{}, Track{1, 3000});
  EXPECT_EQ(rows(one), (std::vector<std::vector<int32_t>>{{1, 1, -1}, {1, -1, 1}, {-1, -1, -1}}));
}

// The same reference, summarised: count, checksum and the first and last clauses. The second case
// draws in [1, 1431655766], where about one draw in three is rejected.
TEST(GeneratorGolden, LargerInstancesByChecksum) {
  const Challenge hundred = Challenge::generate_instance(counting_seed(), Track{100, 4267});
  ASSERT_EQ(hundred.clauses.size(), 426u);
  EXPECT_EQ(hundred.clauses.literal_count(), 1278u);
  EXPECT_EQ(literal_checksum(hundred), 0xea3e376cdee1444cULL);
  EXPECT_EQ(row(hundred, 0), (std::vector<int32_t>{-42, -5, -62}));
  EXPECT_EQ(row(hundred, 1), (std::vector<int32_t>{8, -29, 66}));
  EXPECT_EQ(row(hundred, 425), (std::vector<int32_t>{7, -83, 16}));

  Seed ones{};
  ones.fill(0xFF);
  const Challenge rejecting = Challenge::generate_instance(ones, Track{0x55555556ULL, 1});
  ASSERT_EQ(rejecting.clauses.size(), 1431655u);
  EXPECT_EQ(literal_checksum(rejecting), 0x8b7b6bea49d7b7ddULL);
  EXPECT_EQ(row(rejecting, 0), (std::vector<int32_t>{-1165262809, -1326702408, -971544466}));
  EXPECT_EQ(row(rejecting, rejecting.clauses.size() - 1),
            (std::vector<int32_t>{743242761, -128130033, 1304711786}));
}

TEST(GeneratorFailures, EmptyRangeAndShapeOverflow) {
  for (uint64_t n : {uint64_t{0}, uint64_t{0x7FFFFFFF}, uint64_t{0xFFFFFFFF}, uint64_t{1} << 32}) {
    try {
      Challenge::generate_instance(Seed{}, Track{n, 4267});
      ADD_FAILURE() << "no failure for variable_count " << n;
    } catch (const ChallengeError &error) {
      EXPECT_NE(std::string(error.what()).find("empty range"), std::string::npos) << error.what();
    }
  }
  // Low bits 5 pass the range check; the whole count makes the clause count saturate.
  try {
    Challenge::generate_instance(Seed{}, Track{(uint64_t{1} << 63) + 5, UINT32_MAX});
    ADD_FAILURE() << "no shape overflow";
  } catch (const ChallengeError &error) {
    EXPECT_NE(std::string(error.what()).find("shape overflow"), std::string::npos) << error.what();
  }
}

TEST(GeneratorEdges, NoClausesAndCopiedFields) {
  const Seed seed = counting_seed();
  for (const Track track : {Track{100, 0}, Track{999, 1}, Track{0x7FFFFFFEULL, 0}}) {
    const Challenge challenge = Challenge::generate_instance(seed, track);
    EXPECT_TRUE(challenge.clauses.empty());
    EXPECT_EQ(challenge.seed, seed);
    EXPECT_EQ(challenge.variable_count, track.variable_count);
  }
  // The full 64-bit count is stored, not its low 32 bits.
  const uint64_t wide = (uint64_t{1} << 32) + 7;
  const Challenge challenge = Challenge::generate_instance(seed, Track{wide, 0});
  EXPECT_EQ(challenge.variable_count, wide);
}

TEST(GeneratorProperties, DeterministicInRangeAndKeyedByEverySeedByte) {
  const Seed seed = counting_seed();
  const Track track{50, 4267};
  const Challenge first = Challenge::generate_instance(seed, track);
  EXPECT_EQ(first, Challenge::generate_instance(seed, track));
  ASSERT_EQ(first.clauses.size(), 213u);
  std::set<int32_t> seen;
  for (uint64_t i = 0; i < first.clauses.size(); ++i) {
    ASSERT_EQ(first.clauses[i].size(), 3u);
    for (int32_t literal : first.clauses[i]) {
      ASSERT_GE(std::abs(literal), 1);
      ASSERT_LE(std::abs(literal), 50);
      seen.insert(literal);
    }
  }
  EXPECT_GT(seen.size(), 90u);  // both signs of nearly every variable show up in 639 literals
  for (unsigned byte = 0; byte < 32; ++byte) {
    Seed changed = seed;
    changed[byte] ^= 0x01;
    const Challenge other = Challenge::generate_instance(changed, track);
    EXPECT_EQ(other.seed, changed);
    EXPECT_FALSE(std::ranges::equal(other.clauses.literals(), first.clauses.literals()))
        << "byte " << byte;
  }
}

}  // namespace
}  // namespace orvel_challenges::satisfiability
