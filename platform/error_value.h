// Error values: the one-word results that carry a failure's message across the boundary.
#pragma once

#include "abi/plugin_abi.h"

namespace drovane::platform {

// A new error object on the host's heap carrying `message`, a text with static lifetime. If the
// heap cannot serve it and the host's handler raises instead of ending the process, a shared
// static object with the same message and a release that does nothing is returned, so that
// building the result of a contained failure can never fail itself.
DrovaneErrorValue make_error_value(const char *message) noexcept;

// Releases a non-zero error value through its own operation table (it may be the host's).
void release_error_value(DrovaneErrorValue error);

}  // namespace drovane::platform
