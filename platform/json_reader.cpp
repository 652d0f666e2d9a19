#include "platform/json_reader.h"

namespace drovane::platform {
JsonObject read_json_object(const uint8_t *, uint64_t) { return JsonObject{}; }
}  // namespace drovane::platform
