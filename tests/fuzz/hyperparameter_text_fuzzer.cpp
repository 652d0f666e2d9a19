// The hyperparameter text through entry_point on a tiny challenge: the reader, the containment of
// its errors and the release of the text. A second, independent JSON reader is the oracle: on a
// text that is valid UTF-8, ours must accept exactly the single objects that it accepts, nested
// at most 127 levels deep.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>

#include "challenges/satisfiability/assignment_check.h"
#include "challenges/satisfiability/boundary_form.h"
#include "host/loader/plugin_loader.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/faulty_host.h"

namespace {

using namespace drovane::fuzz;
using orvel_challenges::satisfiability::BoundaryChallenge;
using orvel_challenges::satisfiability::first_unsatisfied_clause;

constexpr unsigned kDeepestAccepted = 127;

// Records what the oracle saw: the kind of the outermost value and the deepest nesting.
struct ShapeRecorder : nlohmann::json_sax<nlohmann::json> {
  bool started = false;
  bool outermost_is_object = false;
  unsigned depth = 0;
  unsigned deepest = 0;

  bool value() {
    started = true;
    return true;
  }
  bool open(bool object) {
    if (!started) outermost_is_object = object;
    started = true;
    deepest = std::max(deepest, ++depth);
    return true;
  }
  bool close() {
    --depth;
    return true;
  }
  bool null() override { return value(); }
  bool boolean(bool) override { return value(); }
  bool number_integer(number_integer_t) override { return value(); }
  bool number_unsigned(number_unsigned_t) override { return value(); }
  bool number_float(number_float_t, const string_t &) override { return value(); }
  bool string(string_t &) override { return value(); }
  bool binary(binary_t &) override { return value(); }
  bool start_object(std::size_t) override { return open(true); }
  bool key(string_t &) override { return true; }
  bool end_object() override { return close(); }
  bool start_array(std::size_t) override { return open(false); }
  bool end_array() override { return close(); }
  bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override {
    return false;
  }
};

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool valid_utf8(const std::string &text) {
  size_t i = 0;
  while (i < text.size()) {
    auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    uint8_t lead = byte(i);
    size_t length;
    uint32_t code;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
      code = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      code = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      code = lead & 0x07;
    } else
      return false;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((byte(i + k) & 0xC0) != 0x80) return false;
      code = (code << 6) | (byte(i + k) & 0x3F);
    }
    if ((length == 3 && code < 0x800) || (length == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
        (code >= 0xD800 && code <= 0xDFFF))
      return false;
    i += length;
  }
  return true;
}

// True or false when the oracle decides the text, nothing when it cannot (invalid UTF-8, which
// the oracle rejects inside strings and our reader passes through).
std::optional<bool> oracle_accepts(const std::string &text) {
  if (!valid_utf8(text)) return std::nullopt;
  // The oracle takes a zero byte for the end of the text; in ours it is never valid, neither
  // between tokens nor raw inside a string.
  if (text.find('\0') != std::string::npos) return false;
  // The oracle skips a byte-order mark; ours sees a first byte that is not '{'.
  if (text.size() >= 3 && text.compare(0, 3, "\xEF\xBB\xBF") == 0) return false;
  ShapeRecorder shape;
  bool parsed = nlohmann::json::sax_parse(text, &shape);
  return parsed && shape.outermost_is_object && shape.deepest <= kDeepestAccepted;
}

// A tiny satisfiable challenge: (x1 ∨ x2) ∧ (¬x1 ∨ x3) ∧ (¬x2 ∨ ¬x3).
const BoundaryChallenge &tiny_challenge() {
  static const BoundaryChallenge challenge({}, 3, {{1, 2}, {-1, 3}, {-2, -3}});
  return challenge;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  initialise_host();
  return 0;
}

// The first byte chooses the spare capacity of the text's storage (bits 0 to 2: 0 to 7 bytes;
// with an empty text and no spare capacity the text has capacity 0 and nothing to release) and a
// heap request of the call to refuse (bits 3 to 7: none, or request 1 to 31); the rest is the text.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const uint64_t extra_capacity = data[0] & 7;
  const uint64_t fail_request = data[0] >> 3;
  std::string text(reinterpret_cast<const char *>(data + 1), size - 1);
  int64_t capacity = static_cast<int64_t>(text.size() + extra_capacity);

  HeapMark mark = mark_heap();
  orvel_test::FaultyCallResult result = orvel_test::call_with_faults(
      linked_plugin(), tiny_challenge().get(), text,
      {.extra_capacity = extra_capacity, .fail_request = fail_request});
  // Accepted or not, the text is released with its whole capacity and nothing else is held.
  check_heap_after_call(mark, -capacity, "hyperparameter text");

  if (result.success) {
    FUZZ_CHECK(result.reports.size() == 2, "the solver made %zu reports", result.reports.size());
    FUZZ_CHECK(!first_unsatisfied_clause(tiny_challenge().challenge(), result.reports[1]),
               "the second report does not satisfy the challenge");
  } else {
    FUZZ_CHECK(result.error_message == kPanic, "result message '%s'", result.error_message.c_str());
  }
  std::optional<bool> expected = oracle_accepts(text);
  if (injected_failure_happened()) {
    // The refused request may fall in the reading or in the solver, but never after the reports.
    FUZZ_CHECK(!result.success, "a call whose heap request was refused succeeded");
    FUZZ_CHECK(result.reports.size() <= 1, "%zu reports from a call that failed",
               result.reports.size());
    if (expected == false) FUZZ_CHECK(result.reports.empty(), "the solver ran on a refused text");
    return 0;
  }
  if (!result.success) FUZZ_CHECK(result.reports.empty(), "the solver ran on a refused text");
  if (expected)
    FUZZ_CHECK(result.success == *expected, "the text was %s, the oracle %s it",
               result.success ? "accepted" : "refused", *expected ? "accepts" : "refuses");
  return 0;
}
