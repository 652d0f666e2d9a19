// The assignment a solved run records in its line, and its check when lines are read back: a
// line claims a solution only with an assignment that satisfies every clause of its instance, so
// that an edited or forged line cannot add solved runs to a summary (--from) or a resumed batch.
#pragma once

#include <cstdint>
#include <span>
#include <string>

#include "host/orvel/bench/result_lines.h"
#include "host/orvel/inputs/challenge_input.h"

namespace orvel {

// The line's form of a satisfying assignment (one byte 0 or 1 per variable): the Solution text
// form, base64 of gzip of the binary form, which a run of 0 and 1 bytes compresses well.
std::string recorded_solution(std::span<const uint8_t> assignment);

// Checks every line of `lines` that says its run solved its instance: its outcome agrees, it
// holds an assignment, and that assignment satisfies every clause of the instance, read again
// from the line's file (within `limit`) or generated again from its track and seed. Throws
// UsageError naming the file and line of the first that does not.
void verify_recorded_solutions(const ResultLines &lines, const InputLimit &limit);

}  // namespace orvel
