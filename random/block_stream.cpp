// The ChaCha block function and the four-block refill of BlockStream.
#include "random/block_stream.h"

namespace drovane::random {

namespace {

// Expands a 32-byte seed into a stream of 32-bit words, four ChaCha blocks at a time. from_seed
// packs the seed into a key that then stays fixed; refill runs chacha_block for consecutive
// counters and rewinds the read index, which next_u32 advances until the buffer is used up.
inline uint32_t rotl32(uint32_t x, unsigned k) { return (x << k) | (x >> (32 - k)); }

// Each step uses the word the previous one changed, so the order is fixed.
inline void quarter_round(uint32_t *x, unsigned a, unsigned b, unsigned c, unsigned d) {
  x[a] += x[b];
  x[d] = rotl32(x[d] ^ x[a], 16);
  x[c] += x[d];
  x[b] = rotl32(x[b] ^ x[c], 12);
  x[a] += x[b];
  x[d] = rotl32(x[d] ^ x[a], 8);
  x[c] += x[d];
  x[b] = rotl32(x[b] ^ x[c], 7);
}

}  // namespace

void chacha_block(const std::array<uint32_t, 8> &key, uint64_t counter, uint64_t stream_number,
                  unsigned double_rounds, uint32_t out[16]) {
  const uint32_t input[16] = {
      0x61707865u,
      0x3320646eu,
      0x79622d32u,
      0x6b206574u,  // "expand 32-byte k"
      key[0],
      key[1],
      key[2],
      key[3],
      key[4],
      key[5],
      key[6],
      key[7],
      static_cast<uint32_t>(counter),
      static_cast<uint32_t>(counter >> 32),
      static_cast<uint32_t>(stream_number),
      static_cast<uint32_t>(stream_number >> 32),
  };
  uint32_t x[16];
  for (unsigned i = 0; i < 16; ++i) x[i] = input[i];
  for (unsigned round = 0; round < double_rounds; ++round) {
    quarter_round(x, 0, 4, 8, 12);  // columns
    quarter_round(x, 1, 5, 9, 13);
    quarter_round(x, 2, 6, 10, 14);
    quarter_round(x, 3, 7, 11, 15);
    quarter_round(x, 0, 5, 10, 15);  // diagonals
    quarter_round(x, 1, 6, 11, 12);
    quarter_round(x, 2, 7, 8, 13);
    quarter_round(x, 3, 4, 9, 14);
  }
  // Without adding the input back, the rounds could be run backwards to recover the key.
  for (unsigned i = 0; i < 16; ++i) out[i] = x[i] + input[i];
}

BlockStream BlockStream::from_seed(const Seed &seed) {
  BlockStream stream;
  for (unsigned i = 0; i < 8; ++i) {
    uint32_t word = 0;
    // Assembling by shifts gives the same key on any host byte order: bytes 1, 2, 3, 4 become
    // 0x04030201.
    for (unsigned b = 0; b < 4; ++b) word |= static_cast<uint32_t>(seed[4 * i + b]) << (8 * b);
    stream.key_[i] = word;
  }
  return stream;
}

void BlockStream::refill() {
  for (unsigned block = 0; block < kBlocksPerRefill; ++block)
    chacha_block(key_, counter_ + block, kStreamNumber, kChaCha12DoubleRounds,
                 buffer_.data() + 16 * block);
  // Advances only after all four blocks are computed: the first refill covers counters 0 to 3, the
  // next 4 to 7.
  counter_ += kBlocksPerRefill;
  index_ = 0;
}

}  // namespace drovane::random
