// The charges the metering pass must produce, computed independently of it: block constants
// from the same stable hash (FNV-1a over the function name, SplitMix64 over the position), and
// path charges as sums of costs and XORs of constants.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ostream>
#include <stdexcept>
#include <string_view>
#include <vector>

namespace drovane::testing {

struct Charge {
  int64_t fuel = 0;
  uint64_t signature = 0;

  void add(const Charge &other) {
    fuel += other.fuel;
    signature ^= other.signature;
  }
  bool operator==(const Charge &other) const = default;
};

inline std::ostream &operator<<(std::ostream &out, const Charge &c) {
  return out << "{fuel " << c.fuel << ", signature " << std::hex << c.signature << std::dec << "}";
}

inline uint64_t split_mix64(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

inline uint64_t block_constant(std::string_view function, uint64_t position) {
  uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : function) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return split_mix64(hash ^ split_mix64(position));
}

// The charge of entering the blocks of `path` (positions, repeats allowed) of `function`, whose
// block costs by position are `costs[0..count)`.
template <typename Path>
Charge path_charge(std::string_view function, const int64_t *costs, size_t count,
                   const Path &path) {
  Charge total;
  for (unsigned position : path) {
    if (position >= count) throw std::out_of_range("block position beyond the cost table");
    total.add({costs[position], block_constant(function, position)});
  }
  return total;
}

}  // namespace drovane::testing
