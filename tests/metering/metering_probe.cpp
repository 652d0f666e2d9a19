// Loads a plug-in in a fresh process, makes two calls on a fixed challenge, and prints what each
// call charged, one line per call: "fuel <units> signature <xor of the call's constants>". Two
// runs must agree.
#include <cinttypes>
#include <cstdio>

#include "host/loader/plugin_loader.h"
#include "tests/metering/fixed_challenge.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PLUGIN\n", argv[0]);
    return 2;
  }
  orvel::Plugin plugin = orvel::Plugin::load(argv[1]);
  orvel::BoundaryChallenge challenge = drovane::testing::fixed_challenge();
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
