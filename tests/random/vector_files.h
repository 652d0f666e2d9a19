// Loading the published test vectors (JSON files beside the source tree) and decoding hex text.
#pragma once

#include <cstdint>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "random/fast_stream.h"

namespace drovane::test {

// The directory of the vector files, fixed at configure time.
inline nlohmann::json load_vector_file(const std::string &name) {
  const std::string path = std::string(DROVANE_VECTORS_DIR) + "/" + name;
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot open vector file " + path);
  return nlohmann::json::parse(in);
}

inline std::vector<uint8_t> bytes_from_hex(const std::string &hex) {
  if (hex.size() % 2 != 0) throw std::runtime_error("odd-length hex text: " + hex);
  std::vector<uint8_t> bytes(hex.size() / 2);
  for (std::size_t i = 0; i < bytes.size(); ++i)
    bytes[i] = static_cast<uint8_t>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
  return bytes;
}

inline random::Seed seed_from_hex(const std::string &hex) {
  const std::vector<uint8_t> bytes = bytes_from_hex(hex);
  if (bytes.size() != 32) throw std::runtime_error("a seed has 32 bytes: " + hex);
  random::Seed seed{};
  for (std::size_t i = 0; i < 32; ++i) seed[i] = bytes[i];
  return seed;
}

// Little-endian 32-bit words of a byte string (ChaCha keystream words).
inline std::vector<uint32_t> le_words32(const std::vector<uint8_t> &bytes) {
  std::vector<uint32_t> words(bytes.size() / 4);
  for (std::size_t i = 0; i < words.size(); ++i)
    for (unsigned b = 0; b < 4; ++b) words[i] |= static_cast<uint32_t>(bytes[4 * i + b]) << (8 * b);
  return words;
}

inline uint64_t le_u64(const std::vector<uint8_t> &bytes, std::size_t offset = 0) {
  uint64_t x = 0;
  for (unsigned b = 0; b < 8; ++b) x |= static_cast<uint64_t>(bytes.at(offset + b)) << (8 * b);
  return x;
}

// A seed whose little-endian 64-bit groups are the given state words.
inline random::Seed seed_of_state(const std::vector<uint64_t> &state) {
  random::Seed seed{};
  for (std::size_t i = 0; i < 4; ++i)
    for (unsigned b = 0; b < 8; ++b) seed[8 * i + b] = static_cast<uint8_t>(state.at(i) >> (8 * b));
  return seed;
}

}  // namespace drovane::test
