// orvel help: prints the plug-in's own help text by calling its exported help(), in a child
// process so that a plug-in that crashes or runs out of fuel there is reported, not inherited.
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

#include "host/orvel/call_arguments.h"
#include "host/orvel/call_report.h"
#include "host/orvel/isolated_call.h"
#include "host/orvel/subcommands.h"
#include "host/orvel/usage_error.h"

namespace orvel {
namespace {

// Registers the help subcommand and carries it out. The plug-in is loaded in the parent, so a
// failed load ends the command before a process is started. A forked child then calls the exported
// help function, writing to the standard output it inherits, while the parent waits and turns the
// wait status into an exit code and, on failure, a message on standard error.
int run_help(const CallArguments &arguments) {
  const std::optional<Plugin> plugin = load_plugin_or_report(arguments);
  if (!plugin) return kExitPluginNotLoaded;
  // Text left in a stdio buffer is copied by fork and could be printed twice.
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
  if (pid == 0) {
    plugin->help();
    // _exit skips the stdio flush, so help text still in the buffer would be lost.
    std::fflush(stdout);
    ::_exit(0);
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return 0;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kFuelExhaustedStatus) {
    std::fprintf(stderr, "orvel: error: the plug-in ran out of fuel in help (status 87)\n");
    return kExitFuelExhausted;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "orvel: error: the plug-in crashed in help: signal %d (%s)\n", WTERMSIG(status),
                 strsignal(WTERMSIG(status)));
    return kExitFailure;
  }
  std::fprintf(stderr, "orvel: error: the plug-in ended the process with status %d in help\n", WEXITSTATUS(status));
  return kExitFailure;
}

}  // namespace

Subcommand add_help_command(CLI::App &orvel) {
  // Shared because the parser fills in the path after this function has returned; the callback's
  // copy keeps it alive.
  auto arguments = std::make_shared<CallArguments>();
  CLI::App *command = orvel.add_subcommand("help", "Print the plug-in's own help text (its exported help function)");
  command->footer(
      "For orvel's own options use --help, on orvel or on a subcommand.\n"
      "Examples:\n"
      "  orvel help\n"
      "  orvel help --plugin build/release/libdrovane_unmetered.so");
  command->add_option("--plugin", arguments->plugin,
                      "The plug-in whose help to print (default: libdrovane.so beside orvel).\n"
                      "Example: --plugin /usr/local/lib/drovane/libdrovane.so")
      ->type_name("PATH");
  return Subcommand{command, [arguments] { return run_help(*arguments); }};
}

}  // namespace orvel
