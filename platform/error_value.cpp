// Error objects made by the plug-in: an operation table, then the message.
#include "platform/error_value.h"

#include <cstring>
#include <new>

#include "metering/host_allocator.h"

namespace drovane::platform {
namespace {

struct PluginError {
  const DrovaneErrorOps *ops;
  const char *message;
  uint64_t length;
};

const char *plugin_error_message(const void *error, uint64_t *length) {
  const auto *self = static_cast<const PluginError *>(error);
  *length = self->length;
  return self->message;
}

void release_plugin_error(void *error) {
  metering::release(error, sizeof(PluginError), alignof(PluginError));
}

void release_nothing(void *) {}

constexpr DrovaneErrorOps kHeapErrorOps = {release_plugin_error, plugin_error_message};
constexpr DrovaneErrorOps kStaticErrorOps = {release_nothing, plugin_error_message};

}  // namespace

DrovaneErrorValue make_error_value(const char *message) noexcept {
  uint64_t length = std::strlen(message);
  try {
    void *storage = metering::allocate(sizeof(PluginError), alignof(PluginError));
    auto *error = new (storage) PluginError{&kHeapErrorOps, message, length};
    return reinterpret_cast<DrovaneErrorValue>(error);
  } catch (...) {
    // Only one result can be in flight per message; the static object is never written after
    // it is built, so sharing it between threads is safe.
    static const PluginError fallback{&kStaticErrorOps, message, length};
    return reinterpret_cast<DrovaneErrorValue>(&fallback);
  }
}

void release_error_value(DrovaneErrorValue error) {
  if (error == 0) return;
  const auto *ops = *reinterpret_cast<const DrovaneErrorOps *const *>(error);
  ops->release(reinterpret_cast<void *>(error));
}

}  // namespace drovane::platform
