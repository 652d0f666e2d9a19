// orvel help: prints the plug-in's own help text by calling its exported help(), in a child
// process so that a plug-in that crashes or runs out of fuel there is reported, not inherited.
#include <unistd.h>

#include <cstdio>
#include <memory>

#include "host/orvel/call/call_arguments.h"
#include "host/orvel/call/call_report.h"
#include "host/orvel/call/isolated_call.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/support/child_process.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

int run_help(const CallArguments &arguments) {
  const std::optional<Plugin> plugin = load_plugin_or_report(arguments);
  if (!plugin) return kExitPluginNotLoaded;
  ChildProcess child(
      [&] {
        plugin->help();
        std::fflush(stdout);
        ::_exit(0);
      },
      false);
  const ChildEnd end = child.wait();
  if (end.exited_with(0)) return 0;
  if (end.exited_with(kFuelExhaustedStatus)) {
    std::fprintf(stderr, "orvel: error: the plug-in ran out of fuel in help (status 87)\n");
    return kExitFuelExhausted;
  }
  if (end.signalled) {
    std::fprintf(stderr, "orvel: error: the plug-in crashed in help: %s\n", end.describe().c_str());
    return kExitFailure;
  }
  std::fprintf(stderr, "orvel: error: the plug-in ended the process with %s in help\n",
               end.describe().c_str());
  return kExitFailure;
}

}  // namespace

Subcommand add_help_command(CLI::App &orvel) {
  auto arguments = std::make_shared<CallArguments>();
  CLI::App *command = orvel.add_subcommand(
      "help", "Print the plug-in's own help text (its exported help function)");
  command->footer(
      "For orvel's own options use --help, on orvel or on a subcommand.\n"
      "Examples:\n"
      "  orvel help\n"
      "  orvel help --plugin build/release/libdrovane_unmetered.so");
  command
      ->add_option("--plugin", arguments->plugin,
                   "The plug-in whose help to print (default: libdrovane.so beside orvel).\n"
                   "Example: --plugin /usr/local/lib/drovane/libdrovane.so")
      ->type_name("PATH");
  return Subcommand{command, [arguments] { return run_help(*arguments); }};
}

}  // namespace orvel
