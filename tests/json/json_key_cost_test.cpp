// What objects of many keys cost through the metered plug-in: keys crafted so that their FNV-1a
// hashes agree in their low bits (the slot of a hash index) must cost about what random keys of
// the same length cost, and the cost must grow as n log n, not as n^2.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "challenges/satisfiability/boundary_form.h"
#include "host/loader/plugin_loader.h"
#include "tests/json/colliding_keys.h"
#include "tests/support/checked_heap_test.h"

namespace {

const orvel::Plugin &plugin() {
  static const orvel::Plugin loaded = orvel::Plugin::load(DROVANE_PLUGIN_PATH);
  return loaded;
}

class JsonKeyCost : public orvel_test::CheckedHeapTest {
 protected:
  void SetUp() override {
    *plugin().fuel_remaining = INT64_MAX / 2;
    CheckedHeapTest::SetUp();
  }

  // The fuel that reading `text` takes: the call's fuel less that of a call with an empty
  // object, on the same tiny challenge.
  int64_t reading_fuel(const std::string &text) { return call_fuel(text) - call_fuel("{}"); }

 private:
  int64_t call_fuel(const std::string &text) {
    static const orvel_challenges::satisfiability::BoundaryChallenge challenge(
        {}, 3, {{1, 2}, {-1, 3}, {-2, -3}});
    const int64_t before = *plugin().fuel_remaining;
    orvel::CallResult result = orvel::call_entry_point(plugin(), challenge.get(), text);
    EXPECT_TRUE(result.success) << result.error_message;
    return before - *plugin().fuel_remaining;
  }
};

// The fixture itself: distinct keys that all agree in the low bits of their hashes.
TEST_F(JsonKeyCost, CraftedKeysAreDistinctAndCollide) {
  const std::vector<std::string> keys = json_test::colliding_keys(10);
  ASSERT_EQ(keys.size(), 1024u);
  EXPECT_EQ(std::set<std::string>(keys.begin(), keys.end()).size(), keys.size());
  const uint64_t mask = (uint64_t{1} << json_test::kCollidingBits) - 1;
  for (const std::string &key : keys) {
    EXPECT_EQ(key.size(), 10 * json_test::kBlockLength);
    EXPECT_EQ(json_test::fnv1a(key) & mask, json_test::fnv1a(keys[0]) & mask) << key;
  }
}

// With a hash index whose slot comes from the low bits, every crafted key probes past all the
// keys before it: 4096 keys then cost 20 times what random keys cost, and doubling the keys
// quadruples the cost. The bounds below are loose for n log n and far below n^2.
TEST_F(JsonKeyCost, CraftedKeysCostAboutWhatRandomKeysCost) {
  const std::vector<std::string> fewer = json_test::colliding_keys(12);
  const std::vector<std::string> more = json_test::colliding_keys(13);
  const std::string random =
      json_test::object_text(json_test::random_keys(fewer.size(), fewer[0].size(), 1));
  const int64_t crafted_fuel = reading_fuel(json_test::object_text(fewer));
  const int64_t random_fuel = reading_fuel(random);
  const int64_t doubled_fuel = reading_fuel(json_test::object_text(more));
  ASSERT_GT(random_fuel, 0);
  EXPECT_LT(crafted_fuel, 2 * random_fuel)
      << "crafted " << crafted_fuel << ", random " << random_fuel;
  // n log n: a factor of 2 * 13 / 12 for twice the keys (and 4 / 48 longer keys).
  EXPECT_LT(doubled_fuel, 3 * crafted_fuel)
      << "4096 keys " << crafted_fuel << ", 8192 keys " << doubled_fuel;
}

}  // namespace
