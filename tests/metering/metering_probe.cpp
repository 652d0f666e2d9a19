// Loads a plug-in in a fresh process and reports what its calls on a fixed challenge charge.
//
//   metering_probe PLUGIN          two calls with an ample budget, one line per call:
//                                  "fuel <units> signature <xor of the call's constants>"
//   metering_probe PLUGIN initial  the globals as loaded ("fuel <f> signature <s>"), then calls
//                                  on the initial budget, "call <n> returned" after each, until
//                                  the budget runs out and the process ends with status 87
#include <cinttypes>
#include <cstdio>
#include <cstring>

#include "host/loader/plugin_loader.h"
#include "tests/metering/fixed_challenge.h"

int main(int argc, char **argv) {
  if (argc != 2 && !(argc == 3 && std::strcmp(argv[2], "initial") == 0)) {
    std::fprintf(stderr, "usage: %s PLUGIN [initial]\n", argv[0]);
    return 2;
  }
  orvel::Plugin plugin = orvel::Plugin::load(argv[1]);
  auto challenge = drovane::testing::fixed_challenge();
  if (argc == 3) {
    std::printf("fuel %" PRId64 " signature %" PRIu64 "\n", *plugin.fuel_remaining,
                *plugin.runtime_signature);
    for (int call = 1; call <= 100; ++call) {
      orvel::call_entry_point(plugin, challenge.get());
      std::printf("call %d returned\n", call);
    }
    return 1;  // the budget was never exhausted
  }
  *plugin.fuel_remaining = INT64_C(1) << 40;
  for (int call = 0; call < 2; ++call) {
    orvel::MeteringGlobals before = plugin.globals();
    orvel::CallResult result = orvel::call_entry_point(plugin, challenge.get());
    orvel::MeteringGlobals after = plugin.globals();
    if (!result.success) {
      std::fprintf(stderr, "the call failed: %s\n", result.error_message.c_str());
      return 1;
    }
    std::printf("fuel %" PRId64 " signature %" PRIu64 "\n",
                before.fuel_remaining - after.fuel_remaining,
                before.runtime_signature ^ after.runtime_signature);
  }
  return 0;
}
