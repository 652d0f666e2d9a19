// Shared pieces of the solver's boundary tests: the two loaded plug-ins, a call that checks the
// host heap afterwards, and small challenge builders.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "challenges/satisfiability/assignment_check.h"
#include "challenges/satisfiability/boundary_form.h"
#include "host/heap/orvel_host_heap.h"
#include "host/loader/plugin_loader.h"
#include "tests/support/faulty_host.h"

namespace drovane_test {

// Sanitizer builds run many times slower; the largest cases are cut down there.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kSanitized = true;
#else
inline constexpr bool kSanitized = false;
#endif
#else
inline constexpr bool kSanitized = false;
#endif

using Clauses = std::vector<std::vector<int32_t>>;
using Seed = std::array<uint8_t, 32>;
using Reports = std::vector<std::vector<uint8_t>>;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::first_unsatisfied_clause;

inline const orvel::Plugin &metered_plugin() {
  static const orvel::Plugin loaded = orvel::Plugin::load(DROVANE_PLUGIN_PATH);
  return loaded;
}
inline const orvel::Plugin &unmetered_plugin() {
  static const orvel::Plugin loaded = orvel::Plugin::load(DROVANE_UNMETERED_PLUGIN_PATH);
  return loaded;
}

inline Seed seed_of(uint64_t x) {
  Seed seed{};
  for (int b = 0; b < 8; ++b) seed[b] = static_cast<uint8_t>(x >> (8 * b));
  return seed;
}

struct Outcome {
  orvel_test::FaultyCallResult result;
  std::string errors;  // what the plug-in wrote to standard error
};

// One call of entry_point with no hyperparameter text, as the platform's host makes it, with
// enough fuel for any search here. Every call must leave the host heap as it found it.
inline Outcome call(const orvel::Plugin &plugin, const DrovaneChallenge *challenge,
                    const orvel_test::Faults &options = {}) {
  *plugin.fuel_remaining = INT64_MAX / 2;
  orvel::host_heap::set_failure_mode(orvel::host_heap::FailureMode::throw_exception);
  const orvel::host_heap::Stats before = orvel::host_heap::stats();
  Outcome outcome;
  ::testing::internal::CaptureStderr();
  outcome.result = orvel_test::call_with_faults(plugin, challenge, std::nullopt, options);
  outcome.errors = ::testing::internal::GetCapturedStderr();
  const orvel::host_heap::Stats after = orvel::host_heap::stats();
  EXPECT_EQ(after.outstanding_blocks, before.outstanding_blocks) << "blocks left outstanding";
  EXPECT_EQ(after.violations, before.violations) << orvel::host_heap::first_violation();
  return outcome;
}

inline Outcome call(const orvel::Plugin &plugin, const Seed &seed, uint64_t variable_count,
                    const Clauses &clauses, const orvel_test::Faults &options = {}) {
  const BoundaryChallenge challenge(seed, variable_count, clauses);
  return call(plugin, challenge.get(), options);
}

// A random satisfiable instance: every clause agrees with a hidden assignment in at least one
// literal. Clause lengths 2 to max_length; variables may repeat within a clause. The hidden
// assignment is left in `hidden` when given.
template <class Rng>
Clauses planted_instance(Rng &rng, uint64_t n, uint64_t clause_count, uint64_t max_length,
                         std::vector<int> *hidden_out = nullptr) {
  std::vector<int> hidden(n);
  for (auto &value : hidden) value = static_cast<int>(rng() & 1);
  if (hidden_out != nullptr) *hidden_out = hidden;
  Clauses clauses;
  for (uint64_t c = 0; c < clause_count; ++c) {
    std::vector<int32_t> clause;
    const uint64_t length = 2 + rng() % (max_length - 1);
    bool agrees = false;
    for (uint64_t i = 0; i < length; ++i) {
      const int32_t v = static_cast<int32_t>(rng() % n);
      const bool positive = rng() & 1;
      agrees = agrees || (hidden[v] == 1) == positive;
      clause.push_back(positive ? v + 1 : -(v + 1));
    }
    if (!agrees) {
      // Turn one literal around so that it agrees.
      int32_t &literal = clause[rng() % length];
      literal = -literal;
    }
    clauses.push_back(clause);
  }
  return clauses;
}

}  // namespace drovane_test
