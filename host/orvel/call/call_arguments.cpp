// Parsing and checking the call options before any child is started, so that a mistake is
// reported once, as a usage error, instead of once per call.
#include "host/orvel/call/call_arguments.h"

#include <charconv>
#include <cstdio>

#include <nlohmann/json.hpp>

#include "challenges/satisfiability/json_struct.h"
#include "host/orvel/call/plugin_location.h"
#include "host/orvel/support/option_checks.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {

// Turns the call options of a command line into checked settings and a loaded plug-in. The options
// are bound to the fields of arguments, which must therefore outlive the parse that fills them.
// After it, call_settings checks what the parser leaves as text and converts the limits, while
// load_plugin resolves and opens the library. The loaders that take CallArguments read only its
// single plugin field; names from the repeatable form go through the overloads that take a name.
void add_call_options(CLI::App *command, CallArguments &arguments, bool several_plugins) {
  const std::string plugin_help =
      "The solver plug-in to load (default: libdrovane.so beside orvel, or\n"
      "../lib/drovane/libdrovane.so from it when installed); a PATH that names a file,\n"
      "also one in the working directory, is loaded as that file.\n"
      "Example: --plugin build/release/libdrovane_unmetered.so";
  if (several_plugins)
    command
        ->add_option("--plugin", arguments.plugins,
                     plugin_help +
                         "\nGive it twice to compare two plug-ins on the same runs.\n"
                         "Example: --plugin old/libdrovane.so --plugin build/release/libdrovane.so")
        ->type_name("PATH");
  else
    command->add_option("--plugin", arguments.plugin, plugin_help)->type_name("PATH");
  // Stored as text because words are accepted beside numbers; call_settings does the checking.
  command
      ->add_option("--fuel", arguments.fuel,
                   "The fuel budget written to __fuel_remaining before the call: a number of\n"
                   "units, 'unlimited' (the default, 2^63-1) or 'default' (keep the plug-in's\n"
                   "built-in 10000). Example: --fuel 5000000")
      ->type_name("N|default|unlimited");
  command
      ->add_option("--hyperparameters", arguments.hyperparameters,
                   "A JSON object handed to the plug-in as its hyperparameter text, placed on the\n"
                   "heap it shares with orvel. Example: --hyperparameters '{}'")
      ->type_name("JSON");
  command
      ->add_option("--timeout", arguments.timeout_seconds,
                   "Kill a call that runs longer than SECONDS of wall time (default: no limit).\n"
                   "Example: --timeout 30")
      ->type_name("SECONDS")
      ->check(seconds_check("no limit"));
  command
      ->add_option("--cpu-limit", arguments.cpu_limit_seconds,
                   "End a call that uses more than SECONDS of processor time (whole seconds, the\n"
                   "kernel's RLIMIT_CPU; default: no limit); it counts as timed out.\n"
                   "Example: --cpu-limit 60")
      ->type_name("SECONDS")
      ->check(whole_number_check(1, uint64_t{1} << 32));
  // The upper bound keeps the later conversion to bytes in range: 2^40 MiB shifted by 20 bits is
  // 2^60, which fits in 64 bits.
  command
      ->add_option(
          "--memory-limit", arguments.memory_limit_mib,
          "Limit the call's address space to MIB mebibytes (default: no limit); a call that\n"
          "needs more ends as out of memory. Example: --memory-limit 4096")
      ->type_name("MIB")
      ->check(whole_number_check(1, uint64_t{1} << 40));
}

// Needs arguments already filled by the parser. Throws UsageError on a bad fuel or hyperparameter
// text, so no partly filled settings reach the caller.
CallSettings call_settings(const CallArguments &arguments) {
  CallSettings settings;
  settings.timeout_seconds = arguments.timeout_seconds;
  // Mebibytes to bytes: 4096 becomes 4294967296.
  settings.memory_limit_bytes = arguments.memory_limit_mib << 20;
  settings.cpu_limit_seconds = arguments.cpu_limit_seconds;
  // The word "default" matches neither branch, which leaves settings.fuel as CallSettings
  // initialises it.
  if (arguments.fuel == "unlimited") {
    settings.fuel = kUnlimitedFuel;
  } else if (arguments.fuel != "default") {
    int64_t fuel = 0;
    const char *end = arguments.fuel.data() + arguments.fuel.size();
    const auto [stop, error] = std::from_chars(arguments.fuel.data(), end, fuel);
    // from_chars stops at the first character it cannot use, so "5e6" parses as 5 and is refused
    // only because stop is not at the end. A value above 2^63-1 sets the error instead, and a
    // negative one parses cleanly, hence the separate sign test.
    if (arguments.fuel.empty() || error != std::errc() || stop != end || fuel < 0)
      throw UsageError("--fuel '" + arguments.fuel + "': expected a number of units from 0 to " +
                       std::to_string(kUnlimitedFuel) + ", 'unlimited' or 'default'");
    settings.fuel = fuel;
  }
  if (arguments.hyperparameters) {
    try {
      // The parsed value serves only this check. An array or a bare number is valid JSON but is
      // refused here, and the handlers below, which catch only the JSON library's exceptions, let
      // this UsageError through.
      if (!nlohmann::json::parse(*arguments.hyperparameters).is_object())
        throw UsageError("--hyperparameters: expected a JSON object, such as '{}'");
    } catch (const nlohmann::json::parse_error &error) {
      throw UsageError("--hyperparameters: not valid JSON: " +
                       orvel_challenges::satisfiability::json_error_text(error));
    } catch (const nlohmann::json::out_of_range &) {
      // The JSON reader here cannot hold a number beyond the range of a double, so such a text
      // is refused before any call, and its message says which rule the text breaks.
      throw UsageError(
          "--hyperparameters: a number is beyond the range of a double (number out of range)");
    }
    // Passes on the text as typed, not a re-serialised copy, so spacing and key order are kept.
    // Without the option the field stays unset.
    settings.hyperparameters = arguments.hyperparameters;
  }
  return settings;
}

PluginFile load_plugin(const CallArguments &arguments) { return load_plugin(arguments.plugin); }

PluginFile load_plugin(const std::optional<std::string> &name) {
  // A given name and the default take separate routes to a path, but both are opened the same way.
  const std::string path = name ? plugin_path_to_load(*name) : default_plugin_path();
  try {
    return PluginFile::open(path);
  } catch (const PluginLoadError &error) {
    // A plug-in the user named fails with its own message unchanged; the hint about --plugin is
    // added only when the default was tried.
    if (name) throw;
    throw PluginLoadError(std::string(error.what()) +
                          " (no plug-in beside orvel; build it, or name one with --plugin PATH)");
  }
}

std::optional<PluginFile> load_plugin_or_report(const CallArguments &arguments) {
  return load_plugin_or_report(arguments.plugin);
}

// Reports a load failure on standard error and returns no value, so the caller must test the
// result before using it. Only PluginLoadError is handled this way; other exceptions pass through.
std::optional<PluginFile> load_plugin_or_report(const std::optional<std::string> &name) {
  try {
    return load_plugin(name);
  } catch (const PluginLoadError &error) {
    std::fprintf(stderr, "orvel: error: %s\n", error.what());
    return std::nullopt;
  }
}

}  // namespace orvel
