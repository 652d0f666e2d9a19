// The benchmark kernels (see kernels.h). DROVANE_KERNEL_NAMESPACE names the copy being built.
#include "bench/metering/kernels.h"

namespace DROVANE_KERNEL_NAMESPACE {
namespace {

// A state of two zero words would yield zero forever; flip_shaped_loop sets the low bit of s0 to
// rule that out.
struct Draws {
  uint64_t s0, s1;
  uint64_t next() {  // xorshift128+
    uint64_t x = s0;
    const uint64_t y = s1;
    s0 = y;
    x ^= x << 23;
    s1 = x ^ y ^ (x >> 17) ^ (y >> 26);
    return s1 + y;
  }
};

// Keeps the literals of one clause that no fix decides and that do not occur again later;
// returns how many it kept.
__attribute__((noinline)) uint64_t simplify_clause(const int32_t *clause, uint64_t width,
                                                   const uint8_t *fixed, int32_t *kept) {
  uint64_t count = 0;
  for (uint64_t i = 0; i < width; ++i) {
    const int32_t literal = clause[i];
    // Maps 5 and -5 alike to index 4. A literal must be nonzero: 0 would wrap to 4294967295.
    const uint32_t variable = literal > 0 ? literal - 1 : -literal - 1;
    if (fixed[variable]) continue;
    bool repeated = false;
    // Scans the whole tail with no early exit, so the last copy survives: {5, 7, 5}, none fixed,
    // keeps 7, 5.
    for (uint64_t j = i + 1; j < width; ++j) repeated |= clause[j] == literal;
    if (!repeated) kept[count++] = literal;
  }
  return count;
}

}  // namespace

uint64_t flip_shaped_loop(uint8_t *counters, uint64_t size, uint64_t steps, uint64_t seed) {
  const uint64_t mask = size - 1;
  Draws draws{seed | 1, seed * 0x9e3779b97f4a7c15ULL + 7};
  uint64_t checksum = 0;
  for (uint64_t step = 0; step < steps; ++step) {
    const uint64_t r = draws.next();
    // With 16384 counters the slots take bits 0-13, 21-34 and 42-55 of one draw, leaving the top
    // three for the one-in-eight random walk below.
    const uint64_t a = r & mask, b = (r >> 21) & mask, c = (r >> 42) & mask;
    const uint8_t ca = counters[a], cb = counters[b], cc = counters[c];
    uint64_t pick;
    if (ca == 0) {
      pick = a;
    } else if (cb == 0) {
      pick = b;
    } else if (cc == 0) {
      pick = c;
    } else if ((r >> 61) == 0) {
      pick = a;  // a random walk
    } else if (ca <= cb) {
      // Ties go to the earlier slot: counts 4, 4, 4 pick a.
      pick = ca <= cc ? a : c;
    } else {
      pick = cb <= cc ? b : c;
    }
    if (counters[pick] == 255) {
      counters[pick] = 0;
      checksum ^= pick;
    } else {
      ++counters[pick];
    }
    const uint64_t left = (pick + 1) & mask;
    if (counters[left] != 0) {
      --counters[left];
    } else {
      checksum += step;
    }
    const uint64_t right = (pick * 7 + 3) & mask;
    // Must follow the update of left, which can be the same slot. An odd 255 wraps to 1 and stays
    // odd; an even 130 drops to 127.
    if (counters[right] & 1) {
      counters[right] += 2;
    } else if (counters[right] > 128) {
      counters[right] -= 3;
      checksum += right;
    }
    checksum += pick;
  }
  return checksum;
}

uint64_t call_heavy_path(const int32_t *literals, uint64_t clause_count, uint64_t width,
                         const uint8_t *fixed) {
  uint64_t total = 0;
  for (uint64_t c = 0; c < clause_count; ++c) {
    // Room for width literals suffices even when none is dropped; only the count outlives the
    // iteration.
    auto *kept = static_cast<int32_t *>(bench_obtain(width * sizeof(int32_t)));
    total += simplify_clause(literals + c * width, width, fixed, kept);
    bench_return(kept);
  }
  return total;
}

}  // namespace DROVANE_KERNEL_NAMESPACE
