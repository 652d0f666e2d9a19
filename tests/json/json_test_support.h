// Helpers of the JSON reader tests: reading a text from an exactly sized buffer, rendering the
// values read as a compact tagged text, and checking that their lists have exact sizes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json_value.h"

namespace json_test {

// The outcome of one read: either `rendered` (the map as render_object gives it) or `message`
// (the failure's message).
struct Outcome {
  bool accepted = false;
  std::string rendered;
  std::string message;
};

// Reads `text` through read_json_object from a heap copy of exactly its length, so that a read
// past the end is caught by AddressSanitizer. The map is rendered, checked for exact list sizes
// and released before this returns.
Outcome read(std::string_view text);

// The map as compact text with tagged numbers: unsigned `5u`, signed `-5i`, double `1.5d`
// (printed with 17 significant digits), strings with every byte outside 0x20-0x7E, the quote
// and the backslash as \xNN, e.g. {"a":[1u,-2i,0.5d,true,null,"x\x0a"]}.
std::string render_object(const drovane::platform::JsonObject &object);

// Host-heap bytes held by the map's lists; fails the current test when a list's capacity is not
// its size.
int64_t held_bytes(const drovane::platform::JsonObject &object);

}  // namespace json_test
