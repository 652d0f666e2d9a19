// The text forms of the challenge records as orvel reads them: Track, Challenge (JSON),
// Solution (base64 of gzip of the binary form) and SolutionData (JSON). The first byte picks the
// reader, the rest is the text. Every refusal is a ChallengeError; everything read comes back
// unchanged through its writer and the reader again.
#include <cstdint>
#include <exception>
#include <optional>
#include <string>
#include <typeinfo>

#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/challenge_json.h"
#include "challenges/satisfiability/solution_data_text.h"
#include "challenges/satisfiability/solution_text.h"
#include "challenges/satisfiability/track.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace drovane::fuzz;
namespace sat = orvel_challenges::satisfiability;

// Reads with `reader`; no value for a refusal, which must be a ChallengeError.
template <class Reader>
auto read(Reader reader, std::string_view text) -> std::optional<decltype(reader(text))> {
  try {
    return reader(text);
  } catch (const sat::ChallengeError &) {
    return std::nullopt;
  } catch (const std::exception &error) {
    finding("the reader let through a %s: %s", typeid(error).name(), error.what());
  }
}

// read, write, read again: the second read must accept the written text and give the same.
template <class Reader, class Writer>
void round_trip(Reader reader, Writer writer, std::string_view text, const char *form) {
  auto first = read(reader, text);
  if (!first) return;
  const std::string written = writer(*first);
  auto second = read(reader, written);
  FUZZ_CHECK(second.has_value(), "%s: the written form of a value read back was refused", form);
  FUZZ_CHECK(*second == *first, "%s: a value changed through write and read", form);
}

std::string challenge_json(const sat::Challenge &challenge) {
  sat::StringSink sink;
  sat::TextOutput out(sink);
  sat::write_challenge_json(challenge, out);
  out.flush();
  return sink.text();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  const std::string_view text(reinterpret_cast<const char *>(data + 1), size - 1);
  switch (data[0] % 4) {
    case 0:
      round_trip(sat::read_track, sat::write_track, text, "Track");
      break;
    case 1:
      round_trip(sat::read_challenge_json, challenge_json, text, "Challenge");
      break;
    case 2:
      round_trip(sat::read_solution_text, sat::write_solution_text, text, "Solution");
      break;
    default:
      round_trip(sat::read_solution_data_json, sat::write_solution_data_json, text, "SolutionData");
      break;
  }
  return 0;
}
