// orvel's input path for DIMACS: bytes (compression told apart by content, 64 MiB at most
// decompressed) through the DIMACS reader.
// Every refusal is an InputError naming the input; everything read obeys the reader's contract
// (literals nonzero and within the p line's count) and survives a write and a second read
// unchanged.
#include <cstdint>
#include <exception>
#include <string>

#include "host/formats/dimacs_reader.h"
#include "host/formats/dimacs_writer.h"
#include "host/formats/input_error.h"
#include "host/formats/input_text.h"
#include "tests/fuzz/fuzz_support.h"

namespace {

using namespace drovane::fuzz;
using orvel_challenges::satisfiability::Challenge;

const std::string kName = "fuzz input";

std::optional<Challenge> read(const std::string &bytes) {
  try {
    return orvel::formats::read_dimacs(
        orvel::formats::decompress_if_compressed(bytes, kName, std::size_t{64} << 20), kName);
  } catch (const orvel::formats::InputError &error) {
    FUZZ_CHECK(std::string(error.what()).rfind(kName, 0) == 0,
               "the message '%s' does not name the input", error.what());
    return std::nullopt;
  } catch (const std::exception &error) {
    finding("the reader let through a %s: %s", typeid(error).name(), error.what());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  std::optional<Challenge> challenge =
      read(std::string(reinterpret_cast<const char *>(data), size));
  if (!challenge) return 0;
  for (uint64_t c = 0; c < challenge->clauses.size(); ++c) {
    for (int32_t literal : challenge->clauses[c]) {
      const int64_t magnitude = literal < 0 ? -static_cast<int64_t>(literal) : literal;
      FUZZ_CHECK(literal != 0 && static_cast<uint64_t>(magnitude) <= challenge->variable_count,
                 "literal %d of clause %lu read for %lu variables", literal,
                 static_cast<unsigned long>(c),
                 static_cast<unsigned long>(challenge->variable_count));
    }
  }
  orvel_challenges::satisfiability::StringSink sink;
  orvel_challenges::satisfiability::TextOutput out(sink);
  orvel::formats::write_dimacs(*challenge, out);
  out.flush();
  std::optional<Challenge> again = read(sink.text());
  FUZZ_CHECK(again.has_value(), "the written form of a challenge read back was refused");
  FUZZ_CHECK(*again == *challenge, "a challenge changed through write and read");
  return 0;
}
