// generate_instance: a random three-literal instance, drawn from streams keyed by the seed.
#include "challenges/satisfiability/instance_generator.h"

#include <cassert>
#include <cmath>
#include <exception>
#include <string>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/huge_pages.h"
#include "challenges/satisfiability/literal_draws.h"
#include "random/block_stream.h"

namespace orvel_challenges::satisfiability {

namespace generator {

Seed literal_stream_seed(const Seed &seed) {
  drovane::random::BlockStream block = drovane::random::BlockStream::from_seed(seed);
  Seed derived{};
  for (uint8_t &byte : derived) byte = static_cast<uint8_t>(block.next_u32());  // the low 8 bits
  return derived;
}

std::optional<uint32_t> variable_range_end(uint64_t variable_count) {
  const int32_t low = static_cast<int32_t>(static_cast<uint32_t>(variable_count));
  const int32_t end = static_cast<int32_t>(static_cast<uint32_t>(low) + 1u);  // wraps
  if (end <= 1) return std::nullopt;
  return static_cast<uint32_t>(end);
}

uint64_t clause_count(uint64_t variable_count, uint32_t clause_ratio_permille) {
  const double product =
      static_cast<double>(variable_count) * static_cast<double>(clause_ratio_permille);
  const double clauses = std::floor(product / 1000.0);
  // Non-negative by construction; 2^64 and beyond saturate.
  if (clauses >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(clauses);
}

bool literal_table_fits(uint64_t clause_count) {
  uint64_t slots;
  if (__builtin_mul_overflow(clause_count == 0 ? uint64_t{1} : clause_count, uint64_t{3}, &slots))
    return false;
  return slots < (uint64_t{1} << 63);
}

}  // namespace generator

Challenge Challenge::generate_instance(const Seed &seed, const Track &track) {
  using drovane::random::FastStream;
  const uint64_t n = track.variable_count;

  // The block stream only derives the seed of the literal stream; all later draws come from it.
  FastStream stream = FastStream::from_seed(generator::literal_stream_seed(seed));

  const std::optional<uint32_t> range_end = generator::variable_range_end(n);
  if (!range_end)
    throw ChallengeError("empty range: variable_count " + std::to_string(n) +
                         " leaves no variable index to draw (its low 32 bits read as a signed "
                         "integer must lie in 1 to 2147483646)");

  const uint64_t m = generator::clause_count(n, track.clause_ratio_permille);
  if (!generator::literal_table_fits(m))
    throw ChallengeError("shape overflow: a table of " + std::to_string(m) +
                         " clauses of 3 literals does not fit a signed 64-bit size");

  const uint64_t slots = 3 * m;
  LiteralBuffer literals;
  try {
    literals.resize(slots);  // uninitialised: every slot is written below
  } catch (
      const std::exception &) {  // std::bad_alloc, or std::length_error past the vector's limit
    throw ChallengeMemoryError("out of memory: cannot hold " + std::to_string(slots) + " literals");
  }
  int32_t *const table = literals.data();
  advise_huge_pages(table, slots * sizeof(int32_t));

  // Variables first, row by row: one uniform draw in [1, w] per slot, w the low 32 bits of n.
  // Then the signs, one full step each, applied as the element-wise product.
  const uint32_t w = static_cast<uint32_t>(n);
  assert(*range_end == w + 1);
  generator::draw_variables(stream, w, table, slots);
  generator::draw_signs(stream, table, slots);

  Challenge challenge;
  challenge.seed = seed;
  challenge.variable_count = n;
  challenge.clauses = ClauseTable::uniform(std::move(literals), 3);
  return challenge;
}

}  // namespace orvel_challenges::satisfiability
