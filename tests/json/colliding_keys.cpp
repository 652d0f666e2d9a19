// Crafted and random keys for the reader's large-object tests and benchmark.
#include "tests/json/colliding_keys.h"

#include <cassert>
#include <unordered_map>

namespace json_test {

namespace {

constexpr uint64_t kFnvOffset = 0xcbf29ce484222325ULL;
constexpr uint64_t kFnvPrime = 0x100000001b3ULL;
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
constexpr uint64_t kAlphabetSize = sizeof kAlphabet - 1;

uint64_t fnv1a_from(uint64_t state, const std::string &bytes) {
  for (unsigned char byte : bytes) {
    state ^= byte;
    state *= kFnvPrime;
  }
  return state;
}

// splitmix64: a fixed stream of draws for the keys.
struct Draws {
  uint64_t state;
  uint64_t next() {
    uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::string word(uint64_t length) {
    std::string out;
    for (uint64_t i = 0; i < length; ++i) out += kAlphabet[next() % kAlphabetSize];
    return out;
  }
};

}  // namespace

uint64_t fnv1a(const std::string &bytes) { return fnv1a_from(kFnvOffset, bytes); }

std::vector<std::string> colliding_keys(unsigned blocks) {
  assert(blocks < 32);
  const uint64_t mask = (uint64_t{1} << kCollidingBits) - 1;
  Draws draws{0x6b6579730a};
  // The low bits of FNV-1a's state after a block depend only on the low bits before it, so a
  // pair that collides from one key's state collides from every key's state of that block.
  std::vector<std::pair<std::string, std::string>> pairs;
  uint64_t state = kFnvOffset;
  for (unsigned b = 0; b < blocks; ++b) {
    std::unordered_map<uint64_t, std::string> seen;
    for (;;) {
      std::string block = draws.word(kBlockLength);
      auto [it, fresh] = seen.emplace(fnv1a_from(state, block) & mask, block);
      if (!fresh && it->second != block) {
        pairs.emplace_back(it->second, block);
        break;
      }
    }
    state = fnv1a_from(state, pairs.back().first);
  }
  std::vector<std::string> keys;
  for (uint64_t choice = 0; choice < (uint64_t{1} << blocks); ++choice) {
    std::string key;
    for (unsigned b = 0; b < blocks; ++b)
      key += (choice >> b) & 1 ? pairs[b].second : pairs[b].first;
    keys.push_back(key);
  }
  return keys;
}

std::vector<std::string> random_keys(uint64_t count, uint64_t length, uint64_t seed) {
  Draws draws{seed};
  std::vector<std::string> keys;
  for (uint64_t i = 0; i < count; ++i) keys.push_back(draws.word(length));
  return keys;
}

std::string object_text(const std::vector<std::string> &keys) {
  std::string text = "{";
  for (const std::string &key : keys) text += "\"" + key + "\":0,";
  if (keys.empty())
    text += "}";
  else
    text.back() = '}';
  return text;
}

}  // namespace json_test
