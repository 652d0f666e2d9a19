// BlockStream: the ChaCha stream cipher with 12 rounds used as a generator of 32-bit words.
// Only the instance generator uses it, to turn a challenge seed into a FastStream seed.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>

#include "random/fast_stream.h"

namespace drovane::random {

inline constexpr unsigned kChaCha12DoubleRounds = 6;

// One ChaCha block in the original layout: the constants of "expand 32-byte k", the eight key
// words, the 64-bit block counter (low word first) and the 64-bit stream number (low word
// first). `double_rounds` column-plus-diagonal rounds are applied, then the input is added.
// The round count is a parameter only so that the block function can be checked against
// vectors of other round counts; the stream always uses twelve rounds.
void chacha_block(const std::array<uint32_t, 8> &key, uint64_t counter, uint64_t stream_number,
                  unsigned double_rounds, uint32_t out[16]);

class BlockStream {
 public:
  static constexpr unsigned kBlocksPerRefill = 4;
  static constexpr unsigned kBufferWords = 16 * kBlocksPerRefill;

  // The key is the 32 seed bytes read as eight little-endian words; the counter starts at 0,
  // the stream number is always 0 and the buffer starts used up, so the first draw refills.
  static BlockStream from_seed(const Seed &seed);

  // The next keystream word: block 0 words 0 to 15, block 1 words 0 to 15, and so on.
  uint32_t next_u32() {
    if (index_ == kBufferWords) refill();
    assert(index_ < kBufferWords);
    return buffer_[index_++];
  }

  uint64_t block_counter() const { return counter_; }

 private:
  BlockStream() = default;

  // Computes the blocks counter .. counter + 3 into the buffer in that order.
  void refill();

  std::array<uint32_t, 8> key_{};
  uint64_t counter_ = 0;
  static constexpr uint64_t kStreamNumber = 0;
  std::array<uint32_t, kBufferWords> buffer_{};
  unsigned index_ = kBufferWords;
};

}  // namespace drovane::random
