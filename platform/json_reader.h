// The strict JSON reader of the plug-in: one object of hyperparameters, read into an ordered
// map whose storage is on the host's heap.
#pragma once

#include <cstdint>

#include "platform/json_value.h"

namespace drovane::platform {

// Reads `length` bytes as exactly one JSON object (RFC 8259), surrounded by nothing but the four
// JSON whitespace bytes (space, tab, line feed, carriage return). Any error raises a failure
// whose message ends in "at line L column C": 1-based, lines end at line feeds, columns count
// bytes, and the place is that of the offending byte (just past the last byte when the text
// ended early).
//
// - A top level of another kind is read in full and then reported as
//   "invalid type: <kind found>, expected a map".
// - Nesting: the outer object takes the first of 128 units, every nested array or object one
//   more; running out is "recursion limit exceeded" (127 levels are read, 128 are not).
// - Repeated keys: the last value wins and the earlier one is released at once.
// - Strings: every escape is decoded, surrogate pairs to one UTF-8 sequence; an escaped
//   surrogate that is not half of a pair is an error; other bytes are taken as they are,
//   without an encoding check.
// - Numbers: an integer without fraction or exponent is unsigned when non-negative and fits 64
//   bits, signed when negative and fits; anything else (-0 included) is the nearest double. A
//   number too large for a double is "number out of range"; one too small becomes zero.
//
// On success the reader's scratch storage is released before it returns and the map holds lists
// of exact size; on a failure everything built so far is released.
JsonObject read_json_object(const uint8_t *bytes, uint64_t length);

}  // namespace drovane::platform
