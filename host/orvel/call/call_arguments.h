// The options that say how the plug-in is called, shared by orvel solve and orvel bench:
// --plugin, --fuel, --hyperparameters, --timeout, --cpu-limit and --memory-limit.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "host/loader/plugin_file.h"
#include "host/loader/plugin_loader.h"
#include "host/orvel/call/isolated_call.h"

namespace orvel {

// The default budget: no practical limit, since the plug-in's built-in 10000 units would stop
// any real instance at once.
inline constexpr int64_t kUnlimitedFuel = INT64_MAX;

struct CallArguments {
  std::optional<std::string> plugin;
  std::vector<std::string> plugins;  // where several are allowed (bench compares two)
  std::string fuel = "unlimited";
  std::optional<std::string> hyperparameters;
  double timeout_seconds = 0;
  uint64_t memory_limit_mib = 0;
  uint64_t cpu_limit_seconds = 0;
};

// Registers the call options on `command`, bound to `arguments`; with `several_plugins`,
// --plugin may be given more than once and fills `plugins`.
void add_call_options(CLI::App *command, CallArguments &arguments, bool several_plugins = false);

// The settings of the call; throws UsageError for a --fuel that is not a number, "default" or
// "unlimited", and for --hyperparameters that are not a JSON object.
CallSettings call_settings(const CallArguments &arguments);

// Loads the plug-in named by --plugin, or the default one. Throws PluginLoadError with a message
// that says what to do.
PluginFile load_plugin(const CallArguments &arguments);
PluginFile load_plugin(const std::optional<std::string> &name);

// The same, but a failure is written to standard error and gives no value (the caller then ends
// with kExitPluginNotLoaded).
std::optional<PluginFile> load_plugin_or_report(const CallArguments &arguments);
std::optional<PluginFile> load_plugin_or_report(const std::optional<std::string> &name);

}  // namespace orvel
