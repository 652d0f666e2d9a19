// Challenges from bytes through entry_point, checked against the boundary contract and against
// independent models of how the call must end.
//
// The flip budget of a small instance is around 10^8 flips, so an unsatisfiable instance that
// preparation does not refute would run for seconds. The decoding therefore makes only instances
// whose fate is known in advance: either few distinct variables (decided by brute force; an
// unsatisfiable one gets an empty clause appended, which preparation turns into a contradiction),
// or clauses built around a planted assignment, so that every prepared instance is satisfiable
// and the search must find a solution quickly.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "challenges/satisfiability/assignment_check.h"
#include "challenges/satisfiability/boundary_form.h"
#include "host/loader/plugin_loader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/fuzz/preparation_model.h"
#include "tests/support/faulty_host.h"

namespace {

using namespace drovane::fuzz;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::first_unsatisfied_clause;

// Reads the input front to back; past its end every byte reads as 0.
class ByteReader {
 public:
  ByteReader(const uint8_t *data, size_t size) : data_(data), size_(size) {}
  uint8_t byte() { return position_ < size_ ? data_[position_++] : 0; }
  uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
  uint64_t u64() {
    uint64_t x = 0;
    for (unsigned i = 0; i < 8; ++i) x |= static_cast<uint64_t>(byte()) << (8 * i);
    return x;
  }

 private:
  const uint8_t *data_;
  size_t size_;
  size_t position_ = 0;
};

// Variable counts the heap cannot serve (the sanitizers refuse requests over 1 GiB, and counts
// of 2^63 or more overflow before any request): the all-false report already fails.
constexpr uint64_t kServableVariables = uint64_t{1} << 30;
constexpr uint64_t kHugeCounts[] = {
    (uint64_t{1} << 31) - 1, uint64_t{1} << 31,       (uint64_t{1} << 32) + 1, uint64_t{1} << 40,
    uint64_t{1} << 62,       (uint64_t{1} << 63) - 1, uint64_t{1} << 63,       UINT64_MAX};
constexpr uint64_t kLargerCounts[] = {13, 40, 64, 255, 256, 1000, 4099, 40000};

constexpr unsigned kPoolSize = 12;

struct Decoded {
  std::array<uint8_t, 32> seed{};
  uint64_t variable_count = 0;
  std::vector<std::vector<int32_t>> clauses;
};

// Literals that are odd at the boundary: 0, just beyond the count, the extremes of 32 bits.
int32_t odd_literal(uint8_t kind, uint64_t n) {
  int32_t beyond = n < INT32_MAX ? static_cast<int32_t>(n + 1) : INT32_MIN;
  switch (kind % 6) {
    case 0:
      return 0;
    case 1:
      return beyond;
    case 2:
      return beyond == INT32_MIN ? INT32_MIN : -beyond;
    case 3:
      return INT32_MIN;
    case 4:
      return INT32_MAX;
    default:
      return n < INT32_MAX - 100 ? static_cast<int32_t>(n + 1 + kind) : 0;
  }
}

// Few distinct variables: the clauses' fate is decided by brute force.
void decode_few_variables(ByteReader &in, Decoded &out) {
  uint8_t selector = in.byte();
  if (selector < 0xC0) {
    out.variable_count = selector % (kPoolSize + 1);
  } else if (selector < 0xF0) {
    out.variable_count = kLargerCounts[selector % std::size(kLargerCounts)];
  } else {
    out.variable_count = kHugeCounts[selector % std::size(kHugeCounts)];
  }
  uint64_t n = out.variable_count;
  std::vector<uint64_t> pool;
  if (n <= kPoolSize) {
    for (uint64_t v = 0; v < n; ++v) pool.push_back(v);
  } else {
    uint64_t nameable = n < (uint64_t{1} << 31) ? n : (uint64_t{1} << 31);
    for (unsigned i = 0; i < kPoolSize; ++i) pool.push_back(in.u16() * uint64_t{40503} % nameable);
  }
  uint64_t seed = in.u64();
  std::memcpy(out.seed.data(), &seed, sizeof seed);
  unsigned clause_count = in.byte() % 33;
  for (unsigned c = 0; c < clause_count; ++c) {
    uint8_t length_byte = in.byte();
    unsigned length = length_byte < 0xF0 ? length_byte % 7 : 200 + (length_byte & 0xF) * 10;
    std::vector<int32_t> clause;
    for (unsigned i = 0; i < length; ++i) {
      uint8_t x = in.byte();
      if ((x & 0x70) == 0x70 || pool.empty()) {
        clause.push_back(odd_literal(x, n));
      } else {
        int32_t literal = static_cast<int32_t>(pool[(x & 0xF) % pool.size()] + 1);
        clause.push_back(x & 0x80 ? -literal : literal);
      }
    }
    out.clauses.push_back(std::move(clause));
  }
}

uint64_t mix(uint64_t x) {
  x += 0x9e3779b97f4a7c15ULL;
  x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ULL;
  x = (x ^ (x >> 27)) * 0x94d049bb133111ebULL;
  return x ^ (x >> 31);
}

// Up to 4096 variables, clauses of 1 to 6 literals or long ones of 256 to 536, each made true by
// a planted assignment; one literal in 64 is invalid.
void decode_planted(ByteReader &in, Decoded &out) {
  uint64_t n = 1 + in.u16() % 4096;
  out.variable_count = n;
  uint64_t seed = in.u64();
  std::memcpy(out.seed.data(), &seed, sizeof seed);
  uint64_t planted_key = in.u64();
  auto planted = [&](uint64_t v) { return (mix(planted_key ^ v) & 1) != 0; };
  unsigned clause_count = in.u16() % 600;
  if (clause_count > 4 * n + 4) clause_count = static_cast<unsigned>(4 * n + 4);
  for (unsigned c = 0; c < clause_count; ++c) {
    uint8_t length_byte = in.byte();
    unsigned length = length_byte < 0xF8 ? 1 + length_byte % 6 : 256 + (length_byte & 7) * 40;
    std::vector<int32_t> clause;
    bool satisfied = false;
    size_t first_valid = SIZE_MAX;
    for (unsigned i = 0; i < length; ++i) {
      uint8_t low = in.byte(), high = in.byte();
      if ((high & 0x7E) == 0x7E) {
        clause.push_back(odd_literal(low, n));
        continue;
      }
      uint64_t v = (low | uint64_t{high & 0x7Fu} << 8) % n;
      bool positive = (high & 0x80) == 0;
      satisfied |= positive == planted(v);
      if (first_valid == SIZE_MAX) first_valid = clause.size();
      int32_t literal = static_cast<int32_t>(v + 1);
      clause.push_back(positive ? literal : -literal);
    }
    if (!satisfied && first_valid != SIZE_MAX) clause[first_valid] = -clause[first_valid];
    out.clauses.push_back(std::move(clause));
  }
}

// How the host's callback answers: mostly with success; sometimes with an error value for one
// report (the solver releases it and goes on), or by throwing at one report (contained).
struct CallbackBehaviour {
  uint64_t error_at_report = 0;
  uint64_t throw_at_report = 0;
};

CallbackBehaviour callback_behaviour(uint8_t selector) {
  switch (selector & 7) {
    case 1:
      return {1, 0};
    case 2:
      return {2, 0};
    case 3:
      return {0, 1};
    case 4:
      return {0, 2};
    default:
      return {};
  }
}

// Heap requests to refuse, by the low four bits of the first byte: none, the first few (the
// reports, the fixes, the clause list), then ever later ones.
constexpr uint64_t kRefusedRequests[] = {0, 1, 2, 3, 4, 5, 6, 8, 11, 16, 23, 32, 45, 64, 90, 128};

void check_call(const Decoded &challenge_data, bool planted, CallbackBehaviour callback,
                uint64_t fail_request) {
  uint64_t n = challenge_data.variable_count;
  std::vector<std::vector<int32_t>> clauses = challenge_data.clauses;
  bool servable = n <= kServableVariables;
  PreparationOutcome outcome = model_preparation(n, clauses);
  if (servable && outcome == PreparationOutcome::prepared && !planted &&
      !brute_force_satisfiable(n, clauses)) {
    clauses.push_back({});
    outcome = model_preparation(n, clauses);
    FUZZ_CHECK(outcome != PreparationOutcome::prepared,
               "an appended empty clause must end preparation");
  }
  const BoundaryChallenge challenge(challenge_data.seed, n, clauses);

  // What the call makes with a callback that always answers success: a count of variables the
  // heap cannot serve fails at the all-false report; otherwise the models decide.
  uint64_t expected_reports = 1;
  bool expected_success = true;
  if (!servable) {
    expected_reports = 0;
    expected_success = false;
  } else if (outcome == PreparationOutcome::failure) {
    expected_success = false;
  } else if (outcome == PreparationOutcome::prepared) {
    expected_reports = 2;  // every prepared challenge here is satisfiable
  }
  // A callback that throws at a report the call makes ends the call there.
  if (callback.throw_at_report != 0 && callback.throw_at_report <= expected_reports) {
    expected_reports = callback.throw_at_report;
    expected_success = false;
  }
  orvel_test::Faults options;
  if (callback.error_at_report != 0) options.fail_reports = {callback.error_at_report};
  options.throw_at_report = callback.throw_at_report;
  // A count the heap cannot serve already fails at its first request, refused or not.
  options.fail_request = servable ? fail_request : 0;

  orvel_test::FaultyCallResult first;
  for (int round = 0; round < 2; ++round) {
    HeapMark mark = mark_heap();
    orvel_test::FaultyCallResult result =
        orvel_test::call_with_faults(linked_plugin(), challenge.get(), std::nullopt, options);
    FUZZ_CHECK(result.success || result.error_message == kPanic, "result message '%s'",
               result.error_message.c_str());
    if (injected_failure_happened()) {
      // The call ends at the refused request, which comes before any report that follows it.
      // No request of the solver comes after the last report; only the error value of a
      // callback that threw at a report is built after it.
      FUZZ_CHECK(!result.success, "a call whose heap request %lu was refused succeeded",
                 static_cast<unsigned long>(fail_request));
      const bool threw_at_a_report =
          callback.throw_at_report != 0 && callback.throw_at_report <= expected_reports;
      const uint64_t most_reports =
          threw_at_a_report ? expected_reports : std::min<uint64_t>(expected_reports, 1);
      FUZZ_CHECK(result.reports.size() <= most_reports,
                 "%zu reports from a call whose heap request was refused", result.reports.size());
    } else {
      FUZZ_CHECK(result.success == expected_success && result.reports.size() == expected_reports,
                 "expected success %d with %lu reports, got success %d with %zu reports "
                 "(outcome %d)",
                 expected_success, static_cast<unsigned long>(expected_reports), result.success,
                 result.reports.size(), static_cast<int>(outcome));
    }
    FUZZ_CHECK(result.host_errors_released == result.host_errors_made,
               "%lu callback errors made, %lu released",
               static_cast<unsigned long>(result.host_errors_made),
               static_cast<unsigned long>(result.host_errors_released));
    if (!result.reports.empty())
      FUZZ_CHECK(result.reports[0] == std::vector<uint8_t>(n, 0),
                 "the first report is not all false");
    if (result.reports.size() == 2) {
      FUZZ_CHECK(result.reports[1].size() == n, "second report of %zu entries",
                 result.reports[1].size());
      for (uint8_t value : result.reports[1]) FUZZ_CHECK(value <= 1, "an entry of value %u", value);
      const std::optional<uint64_t> unsatisfied =
          first_unsatisfied_clause(challenge.challenge(), result.reports[1]);
      FUZZ_CHECK(!unsatisfied, "the second report leaves clause %lu unsatisfied",
                 static_cast<unsigned long>(unsatisfied.value_or(0)));
    }

    // The all-false report's own request is refused when the count cannot be served; its
    // accounting stays (a count of 2^63 or more overflows before anything is counted).
    int64_t refused = 0;
    if (!servable && n <= static_cast<uint64_t>(INT64_MAX)) refused = static_cast<int64_t>(n);
    check_heap_after_call(mark, refused, "challenge");

    if (round == 0) {
      first = std::move(result);
    } else {
      FUZZ_CHECK(result.success == first.success && result.reports == first.reports,
                 "a second call on the same challenge reported differently");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  initialise_host();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ByteReader in(data, size);
  Decoded decoded;
  // Bit 7 of the first byte picks the decoding, bits 4 to 6 the callback's behaviour, bits 0 to
  // 3 a heap request to refuse.
  const uint8_t first = in.byte();
  const bool planted = (first & 0x80) != 0;
  if (planted) {
    decode_planted(in, decoded);
  } else {
    decode_few_variables(in, decoded);
  }
  check_call(decoded, planted, callback_behaviour(first >> 4), kRefusedRequests[first & 0xF]);
  return 0;
}
