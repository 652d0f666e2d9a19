// The two drawing passes of generate_instance over its literal table: variables, then signs.
#pragma once

#include <cstdint>

#include "random/fast_stream.h"

namespace orvel_challenges::satisfiability::generator {

// table[k] = 1 + uniform_below(stream, w) for k = 0 to slots - 1, in order, with the draws
// of uniform_below exactly (rejected draws repeated); leaves the stream where that leaves it.
void draw_variables(drovane::random::FastStream &stream, uint32_t w, int32_t *table,
                    uint64_t slots);

// table[k] = table[k] if fair_coin(stream) is true, else -table[k], for k = 0 to slots - 1 in
// order, one next_u64 each. The stream is taken by value: this is its last use.
void draw_signs(drovane::random::FastStream stream, int32_t *table, uint64_t slots);

// The instruction sets the sign pass has code for; they give the same table. draw_signs takes
// AVX2 where the processor has it. The explicit choice below is there for tests of both.
enum class SignPassCode { baseline, avx2 };
bool sign_pass_code_available(SignPassCode code);
void draw_signs(drovane::random::FastStream stream, int32_t *table, uint64_t slots,
                SignPassCode code);

}  // namespace orvel_challenges::satisfiability::generator
