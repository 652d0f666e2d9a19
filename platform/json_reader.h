// The strict JSON reader of the plug-in: one object of hyperparameters, read into an ordered
// map whose storage is on the host's heap.
#pragma once

#include <cstdint>

#include "platform/json_value.h"

namespace drovane::platform {

// Reads `length` bytes as exactly one JSON object, surrounded by nothing but the four JSON
// whitespace bytes. Any error raises a failure whose message carries line and column.
JsonObject read_json_object(const uint8_t *bytes, uint64_t length);

}  // namespace drovane::platform
