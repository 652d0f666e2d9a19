// Hyperparameter texts with many keys, through the metered plug-in: keys crafted so that their
// FNV-1a hashes agree in their low bits against random keys of the same length, side by side
// for each key count. Prints the fuel the reading takes (the call's fuel less that of a call
// with an empty object) and the median seconds of a call, with the crafted/random ratios.
//
//   json_keys_bench [blocks...]    (defaults: 12 13 14 15, i.e. 4096 to 32768 keys)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "challenges/satisfiability/boundary_form.h"
#include "host/loader/plugin_loader.h"
#include "tests/json/colliding_keys.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRepeats = 3;

const orvel::Plugin &plugin() {
  static const orvel::Plugin loaded = orvel::Plugin::load(DROVANE_PLUGIN_PATH);
  return loaded;
}

const orvel_challenges::satisfiability::BoundaryChallenge &tiny_challenge() {
  static const orvel_challenges::satisfiability::BoundaryChallenge challenge(
      {}, 3, {{1, 2}, {-1, 3}, {-2, -3}});
  return challenge;
}

struct Cost {
  int64_t fuel;
  double seconds;
};

// The fuel of one call (the same on every repeat) and its median time.
Cost call_cost(const std::string &text) {
  std::vector<double> times;
  int64_t fuel = 0;
  for (int i = 0; i < kRepeats; ++i) {
    *plugin().fuel_remaining = INT64_MAX / 2;
    const Clock::time_point start = Clock::now();
    orvel::CallResult result = orvel::call_entry_point(plugin(), tiny_challenge().get(), text);
    times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    fuel = INT64_MAX / 2 - *plugin().fuel_remaining;
    if (!result.success) {
      std::fprintf(stderr, "the call failed: %s\n", result.error_message.c_str());
      std::exit(1);
    }
  }
  std::sort(times.begin(), times.end());
  return {fuel, times[times.size() / 2]};
}

}  // namespace

int main(int argc, char **argv) {
  std::vector<unsigned> block_counts = {12, 13, 14, 15};
  if (argc > 1) {
    block_counts.clear();
    for (int i = 1; i < argc; ++i)
      block_counts.push_back(static_cast<unsigned>(std::atoi(argv[i])));
  }
  const int64_t empty_fuel = call_cost("{}").fuel;
  std::printf("%7s %8s %9s | %14s %14s %8s | %9s %9s %8s\n", "keys", "key len", "text MB",
              "crafted fuel", "random fuel", "ratio", "crafted s", "random s", "ratio");
  for (unsigned blocks : block_counts) {
    const std::vector<std::string> crafted = json_test::colliding_keys(blocks);
    const uint64_t length = blocks * json_test::kBlockLength;
    const std::string crafted_text = json_test::object_text(crafted);
    const std::string random_text =
        json_test::object_text(json_test::random_keys(crafted.size(), length, blocks));
    const Cost c = call_cost(crafted_text);
    const Cost r = call_cost(random_text);
    const int64_t crafted_fuel = c.fuel - empty_fuel;
    const int64_t random_fuel = r.fuel - empty_fuel;
    std::printf("%7zu %8lu %9.2f | %14.4g %14.4g %8.2f | %9.4f %9.4f %8.2f\n", crafted.size(),
                static_cast<unsigned long>(length), crafted_text.size() / 1e6,
                static_cast<double>(crafted_fuel), static_cast<double>(random_fuel),
                static_cast<double>(crafted_fuel) / static_cast<double>(random_fuel), c.seconds,
                r.seconds, c.seconds / r.seconds);
  }
  return 0;
}
