// The steps of generate_instance, exposed one by one so that each can be checked on its own.
#pragma once

#include <cstdint>
#include <optional>

#include "challenges/satisfiability/challenge.h"

namespace orvel_challenges::satisfiability::generator {

// The seed of the literal stream: byte i is the low byte of BlockStream word i of `seed`.
Seed literal_stream_seed(const Seed &seed);

// The exclusive upper end of the variable range: the low 32 bits of variable_count read as
// signed, plus 1 with 32-bit wrap-around. No value when the range [1, end) would be empty.
std::optional<uint32_t> variable_range_end(uint64_t variable_count);

// floor(n · r / 1000) in double precision, each operation rounded, saturating at 2^64 - 1.
uint64_t clause_count(uint64_t variable_count, uint32_t clause_ratio_permille);

// Whether a literal table of m rows and three columns can be addressed: 3 · max(m, 1) must
// neither overflow 64 bits nor reach 2^63.
bool literal_table_fits(uint64_t clause_count);

}  // namespace orvel_challenges::satisfiability::generator
