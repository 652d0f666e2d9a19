// The streams reproduce the published vectors bit for bit: ChaCha keystreams, xoshiro256++,
// SplitMix64 and the PCG32 seed expansion.
#include <array>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "random/block_stream.h"
#include "random/fast_stream.h"
#include "tests/random/vector_files.h"

namespace drovane::random {
namespace {

using drovane::test::bytes_from_hex;
using drovane::test::le_u64;
using drovane::test::le_words32;
using drovane::test::load_vector_file;
using drovane::test::seed_from_hex;
using drovane::test::seed_of_state;

// Replays stored test vectors through the random streams and compares the results word by word.
// Each test loads a JSON file, turns its hex text or numbers into a seed, key or state, and draws
// from a stream or calls its block, fill or expansion function. ChaCha is checked first as a bare
// block function and then through BlockStream, which adds buffering and a counter. Traces name the
// vector at hand, because the checks sit inside loops.
std::array<uint32_t, 8> key_words(const Seed &seed) {
  std::array<uint32_t, 8> key{};
  const std::vector<uint32_t> words = le_words32(std::vector<uint8_t>(seed.begin(), seed.end()));
  for (unsigned i = 0; i < 8; ++i) key[i] = words[i];
  return key;
}

TEST(ChaChaVectors, BlockFunctionMatchesEveryKeystream) {
  const auto file = load_vector_file("chacha12.json");
  // A loop over an empty list would pass without checking anything, so a minimum size is demanded
  // first.
  ASSERT_GE(file["vectors"].size(), 10u);
  for (const auto &vector : file["vectors"]) {
    SCOPED_TRACE(vector["name"].get<std::string>());
    const auto key = key_words(seed_from_hex(vector["key_hex"]));
    const uint64_t nonce = le_u64(bytes_from_hex(vector["nonce_hex"]));
    const uint64_t first_block = vector["counter_start"].get<uint64_t>();
    const unsigned rounds = vector["rounds"].get<unsigned>();
    // chacha_block counts double rounds, so 12 rounds are passed as 6. An odd number would lose a
    // round in the division.
    ASSERT_EQ(rounds % 2, 0u);
    const std::vector<uint32_t> expected = le_words32(bytes_from_hex(vector["keystream_hex"]));
    const uint64_t blocks = vector["blocks"].get<uint64_t>();
    // A block is 64 bytes, or 16 words. The exact size makes the index 16 * b + w below valid for
    // each block.
    ASSERT_EQ(expected.size(), 16 * blocks);
    for (uint64_t b = 0; b < blocks; ++b) {
      uint32_t out[16];
      // The counter runs on from the vector's own start, so vectors that begin in the middle of a
      // keystream are covered as well.
      chacha_block(key, first_block + b, nonce, rounds / 2, out);
      for (unsigned w = 0; w < 16; ++w)
        EXPECT_EQ(out[w], expected[16 * b + w]) << "block " << b << " word " << w;
    }
    // first_words_u32 restates the start of the keystream as words: check the decoding too.
    const auto &first_words = vector["first_words_u32"];
    // These words are stored as hexadecimal text, hence base 16. Unlike the keystream bytes they
    // are already numbers, so a byte-order mistake in le_words32 would show here.
    for (std::size_t i = 0; i < first_words.size(); ++i)
      EXPECT_EQ(std::stoul(first_words[i].get<std::string>(), nullptr, 16), expected[i]);
  }
}

// BlockStream hands out the keystream of the 12-round vectors whose stream number is 0 and whose
// counter starts at 0, word by word.
TEST(ChaChaVectors, BlockStreamHandsOutTheKeystreamInOrder) {
  const auto file = load_vector_file("chacha12.json");
  int checked = 0;
  for (const auto &vector : file["vectors"]) {
    // from_seed takes only the key, so a vector with another round count, starting counter or
    // stream number cannot be reproduced through it.
    if (vector["rounds"] != 12 || vector["counter_start"] != 0 ||
        vector["nonce_hex"] != "0000000000000000")
      continue;
    SCOPED_TRACE(vector["name"].get<std::string>());
    BlockStream stream = BlockStream::from_seed(seed_from_hex(vector["key_hex"]));
    for (uint32_t expected : le_words32(bytes_from_hex(vector["keystream_hex"])))
      EXPECT_EQ(stream.next_u32(), expected);
    ++checked;
  }
  // Guards against the filter above skipping so many vectors that the test checks nothing.
  EXPECT_GE(checked, 2);
}

TEST(ChaChaVectors, CrossCheckOfTwoChainedStreams) {
  const auto file = load_vector_file("chacha12.json");
  for (const auto &check : file["cross_checks"]) {
    BlockStream first = BlockStream::from_seed(seed_from_hex(check["key_hex"]));
    std::array<uint32_t, 10> words{};
    // All ten words are drawn in order before any is used: two for the check below and eight for
    // the second key.
    for (uint32_t &w : words) w = first.next_u32();
    // The first word drawn is the low half. The second is widened before the shift, since shifting
    // a 32-bit value by 32 is undefined.
    EXPECT_EQ(words[0] | static_cast<uint64_t>(words[1]) << 32,
              check["first_u64_le_of_words_0_1"].get<uint64_t>());
    // The second stream is keyed with keystream bytes 8 to 39, i.e. words 2 to 9.
    Seed second_key{};
    // Writes each word back as four little-endian bytes. Word 2 becomes key bytes 0 to 3 and word
    // 9 becomes key bytes 28 to 31.
    for (unsigned i = 0; i < 8; ++i)
      for (unsigned b = 0; b < 4; ++b)
        second_key[4 * i + b] = static_cast<uint8_t>(words[2 + i] >> (8 * b));
    BlockStream second = BlockStream::from_seed(second_key);
    // Two statements fix which draw is the low half; inside one expression the order of the two
    // calls would not be determined.
    const uint64_t low = second.next_u32();
    const uint64_t high = second.next_u32();
    EXPECT_EQ(low | high << 32, check["second_value"]["value"].get<uint64_t>());
  }
}

// The first refill computes blocks 0 to 3; the 65th word is word 0 of block 4, from the second
// refill, which computes blocks 4 to 7.
TEST(BlockStream, SixtyFifthWordIsWordZeroOfBlockFour) {
  const Seed seed =
      seed_from_hex("c46ec1b18ce8a878725a37e780dfb7351f68ed2e194c79fbc6aebee1a667975d");
  const auto key = key_words(seed);
  BlockStream stream = BlockStream::from_seed(seed);
  // Still 0 after seeding, so no block is computed until the first word is asked for.
  EXPECT_EQ(stream.block_counter(), 0u);
  for (uint64_t block = 0; block < 8; ++block) {
    uint32_t expected[16];
    chacha_block(key, block, 0, kChaCha12DoubleRounds, expected);
    for (unsigned w = 0; w < 16; ++w)
      ASSERT_EQ(stream.next_u32(), expected[w]) << "block " << block;
    // The counter moves four blocks at a time. It reads 4 after the first block and still 4 after
    // the 64th word, so the second refill waits for the 65th word and then takes it to 8.
    EXPECT_EQ(stream.block_counter(), block < 4 ? 4u : 8u);
  }
}

TEST(SplitMixVectors, FillMatchesPublishedOutputs) {
  const auto file = load_vector_file("splitmix64.json");
  for (const auto &vector : file["vectors"]) {
    SCOPED_TRACE(vector["name"].get<std::string>());
    const uint64_t state = vector["state"].get<uint64_t>();
    const auto outputs = vector["outputs"].get<std::vector<uint64_t>>();
    // A fill returns four words; the fifth output needs the separate call at the end of the loop.
    ASSERT_EQ(outputs.size(), 5u);
    const auto words = splitmix_fill(state);
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(words[i], outputs[i]);
    // The fifth output is the first of a fill that starts four increments later.
    EXPECT_EQ(splitmix_fill(state + 4 * 0x9e3779b97f4a7c15ULL)[0], outputs[4]);
  }
}

TEST(XoshiroVectors, OutputsAndUpperHalvesFromSeed) {
  const auto file = load_vector_file("xoshiro256pp.json");
  for (const auto &vector : file["vectors"]) {
    SCOPED_TRACE(vector["name"].get<std::string>());
    const auto state = vector["state"].get<std::vector<uint64_t>>();
    // FastStream is seeded from bytes, so the state words are first laid out as little-endian
    // bytes, and seeding must rebuild the same words.
    const Seed seed = seed_of_state(state);
    // Not each vector needs to carry the byte form; where it does, it checks the helper's layout
    // too.
    if (vector.contains("seed_bytes_hex_le"))
      EXPECT_EQ(seed, seed_from_hex(vector["seed_bytes_hex_le"]));
    FastStream wide = FastStream::from_seed(seed);
    FastStream narrow = FastStream::from_seed(seed);
    EXPECT_EQ(wide.state()[0], state[0]);
    const auto outputs = vector["outputs"].get<std::vector<uint64_t>>();
    const auto halves = vector["next_u32_of_each_output"].get<std::vector<uint32_t>>();
    ASSERT_EQ(outputs.size(), halves.size());
    // Two streams with the same seed run side by side, one read in 64-bit and one in 32-bit draws.
    // They stay aligned because each kind of draw takes one step.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(wide.next_u64(), outputs[i]) << "output " << i;
      EXPECT_EQ(narrow.next_u32(), halves[i]) << "output " << i;
    }
  }
}

TEST(PcgVectors, ExpandSeed64MatchesOutputs) {
  const auto file = load_vector_file("pcg32.json");
  for (const auto &vector : file["vectors"]) {
    SCOPED_TRACE(vector["name"].get<std::string>());
    const Seed bytes = expand_seed64(vector["state"].get<uint64_t>());
    // Compares the 32 bytes first; the loop below then reads them as eight 32-bit words, which
    // shows the order of the generator's outputs within the seed.
    EXPECT_EQ(bytes, seed_from_hex(vector["outputs_le_bytes_hex"]));
    const auto outputs = vector["outputs"].get<std::vector<uint32_t>>();
    ASSERT_EQ(outputs.size(), 8u);
    const std::vector<uint32_t> words =
        le_words32(std::vector<uint8_t>(bytes.begin(), bytes.end()));
    for (unsigned k = 0; k < 8; ++k) EXPECT_EQ(words[k], outputs[k]);
  }
}

TEST(XoshiroVectors, FromSeed64ExpandsThenSeeds) {
  const auto file = load_vector_file("xoshiro256pp.json");
  for (const auto &c : file["derived_not_published"]["cases"]) {
    const uint64_t seed64 = c["seed64"].get<uint64_t>();
    SCOPED_TRACE(seed64);
    // The stages are checked in turn, expansion, then state, then outputs, so the first failure
    // tells which stage went wrong.
    EXPECT_EQ(expand_seed64(seed64), seed_from_hex(c["expanded_seed_hex"]));
    FastStream stream = FastStream::from_seed64(seed64);
    const auto state = c["state"].get<std::vector<uint64_t>>();
    const auto actual = stream.state();
    for (unsigned i = 0; i < 4; ++i) EXPECT_EQ(actual[i], state[i]);
    // Copied before anything is drawn, so both streams start from the state just checked.
    FastStream narrow = stream;
    const auto halves = c["next_u32_of_each_output"].get<std::vector<uint32_t>>();
    const auto outputs = c["outputs"].get<std::vector<uint64_t>>();
    for (std::size_t i = 0; i < outputs.size(); ++i) {
      EXPECT_EQ(stream.next_u64(), outputs[i]);
      EXPECT_EQ(narrow.next_u32(), halves[i]);
    }
  }
}

}  // namespace
}  // namespace drovane::random
