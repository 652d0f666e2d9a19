// The options that say how the plug-in is called, shared by orvel solve and orvel bench:
// --plugin, --fuel, --hyperparameters, --timeout and --memory-limit.
#pragma once

#include <optional>
#include <string>

#include <CLI/CLI.hpp>

#include "host/loader/plugin_loader.h"
#include "host/orvel/isolated_call.h"

namespace orvel {

// The default budget: no practical limit, since the plug-in's built-in 10000 units would stop
// any real instance at once.
inline constexpr int64_t kUnlimitedFuel = INT64_MAX;

struct CallArguments {
  std::optional<std::string> plugin;
  std::string fuel = "unlimited";
  std::optional<std::string> hyperparameters;
  double timeout_seconds = 0;
  uint64_t memory_limit_mib = 0;
};

// Registers the five options on `command`, bound to `arguments`.
void add_call_options(CLI::App *command, CallArguments &arguments);

// The settings of the call; throws UsageError for a --fuel that is not a number, "default" or
// "unlimited", and for --hyperparameters that are not a JSON object.
CallSettings call_settings(const CallArguments &arguments);

// Loads the plug-in named by --plugin, or the default one. Throws PluginLoadError with a message
// that says what to do.
Plugin load_plugin(const CallArguments &arguments);

// The same, but a failure is written to standard error and gives no value (the caller then ends
// with kExitPluginNotLoaded).
std::optional<Plugin> load_plugin_or_report(const CallArguments &arguments);

}  // namespace orvel
