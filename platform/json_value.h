// JSON values as the plug-in holds them. PLACEHOLDER until the reader lands: an object with
// no entries.
#pragma once

namespace drovane::platform {
class JsonObject {};
}  // namespace drovane::platform
