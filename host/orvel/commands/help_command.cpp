// orvel help: prints the plug-in's own help text by calling its exported help(), in a contained
// worker process (loaded there, never in orvel's process), so that a plug-in that crashes or runs
// out of fuel there is reported, not inherited, and nothing it starts outlives it.
#include <fcntl.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <csignal>

#include <cstdio>
#include <memory>

#include "host/orvel/call/call_arguments.h"
#include "host/orvel/call/call_report.h"
#include "host/orvel/call/isolated_call.h"
#include "host/orvel/commands/subcommands.h"
#include "host/orvel/support/child_process.h"
#include "host/orvel/support/contained_process.h"
#include "host/orvel/support/descriptor_layout.h"
#include "host/orvel/support/usage_error.h"

namespace orvel {
namespace {

// The plug-in's file in the help's child, which keeps nothing else but its standard streams.
constexpr int kPluginFd = 3;

[[noreturn]] void print_help(const PluginFile &file, const SignalTargets &targets) {
  if (!wall_in_process(targets)) {
    std::fprintf(stderr, "orvel: error: the kernel refused the system call filter\n");
    ::_exit(kExitFailure);
  }
  try {
    const Plugin plugin = Plugin::load(plugin_descriptor_path(kPluginFd), file.path());
    ::close(kPluginFd);
    plugin.help();
  } catch (const PluginLoadError &error) {
    std::fprintf(stderr, "orvel: error: %s\n", error.what());
    ::_exit(kExitPluginNotLoaded);
  }
  std::fflush(stdout);
  ::_exit(0);
}

int run_help(const CallArguments &arguments) {
  const std::optional<PluginFile> plugin = load_plugin_or_report(arguments);
  if (!plugin) return kExitPluginNotLoaded;
  ::prctl(PR_SET_DUMPABLE, 0);
  const pid_t parent = ::getpid();
  ChildProcess child(
      [&] {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (::getppid() != parent) ::_exit(kExitFailure);
        place_descriptors({plugin->descriptor()}, kPluginFd);
        SupervisorSetup setup;  // no stop pipe and no report: it runs to its end
        setup.worker_only_fds = {kPluginFd};
        supervise_worker([&](const SignalTargets &targets) { print_help(*plugin, targets); },
                         setup);
      },
      false);
  const ChildEnd end = child.wait();
  if (end.exited_with(0)) return 0;
  if (end.exited_with(kExitPluginNotLoaded)) return kExitPluginNotLoaded;  // it said why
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
