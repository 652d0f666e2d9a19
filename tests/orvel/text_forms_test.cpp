// The Solution and SolutionData text forms and the layers under them: round trips, the exact
// bytes of each layer, and a reader failure for every layer that can be wrong.
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "challenges/satisfiability/base64.h"
#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/gzip_codec.h"
#include "challenges/satisfiability/solution_data_text.h"
#include "challenges/satisfiability/solution_text.h"

namespace {

namespace sat = orvel_challenges::satisfiability;

// Checks the text forms from the inside out: base64 and gzip alone, then the Solution text that
// stacks them over a binary form, then the SolutionData JSON that embeds the Solution text. Valid
// values must survive a write and a read. Damaged inputs are built to fail at a chosen layer, and
// the error message is searched for the words that identify it.
sat::Solution random_solution(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  sat::Solution solution;
  // A fixed seed makes mt19937 yield the same bits on every run, so a failure can be reproduced.
  for (std::size_t i = 0; i < n; ++i) solution.assignment.push_back(random() & 1);
  return solution;
}

// The message of the ChallengeError that `read` throws; fails the test when it throws nothing.
template <class Read>
std::string failure_of(Read read) {
  // Another exception type is not caught here and fails the test by escaping.
  try {
    read();
  } catch (const sat::ChallengeError &error) {
    return error.what();
  }
  // ADD_FAILURE is used because FAIL returns without a value and would not compile in a function
  // returning a string. The empty result then fails the caller's searches too.
  ADD_FAILURE() << "the reader accepted the text";
  return "";
}

TEST(Base64, Rfc4648Vectors) {
  const std::pair<std::string, std::string> vectors[] = {{"", ""},
                                                         {"f", "Zg=="},
                                                         {"fo", "Zm8="},
                                                         {"foo", "Zm9v"},
                                                         {"foob", "Zm9vYg=="},
                                                         {"fooba", "Zm9vYmE="},
                                                         {"foobar", "Zm9vYmFy"}};
  for (const auto &[bytes, text] : vectors) {
    EXPECT_EQ(sat::base64_encode(bytes), text);
    // The decoder returns an optional; an empty one compares unequal to any string, so a refused
    // vector fails here.
    EXPECT_EQ(sat::base64_decode(text), bytes) << text;
  }
}

TEST(Base64, RejectsEverythingButCanonicalText) {
  // Zh== and Zm9= have plausible lengths but leave nonzero unused bits: h is 33, binary 100001,
  // and only its top two bits belong to the byte. Accepting them would give one value several
  // spellings.
  for (const char *text :
       {"Zg=", "Zg", "Z===", "Zh==", "Zm9=", "Zg==Zg==", "Zm9v!", "Zm 9v", "=Zm9"})
    EXPECT_FALSE(sat::base64_decode(text).has_value()) << text;
}

TEST(Gzip, RoundTripsAndReadsConcatenatedMembers) {
  const std::string a(100000, 'a'), b = "tail";
  EXPECT_EQ(sat::gzip_decompress(sat::gzip_compress(a)), a);
  EXPECT_EQ(sat::gzip_decompress(sat::gzip_compress(a) + sat::gzip_compress(b)), a + b);
  EXPECT_EQ(sat::gzip_decompress(sat::gzip_compress("")), "");
}

TEST(Gzip, ReportsTruncatedCorruptAndOversizedData) {
  const std::string packed = sat::gzip_compress(std::string(5000, 'x') + "y");
  // A gzip member ends with an 8-byte trailer, so dropping 6 bytes leaves the compressed data
  // whole and cuts only the checksum and length.
  EXPECT_THROW(sat::gzip_decompress(packed.substr(0, packed.size() - 6)), sat::GzipError);
  std::string corrupt = packed;
  // Index 12 lies past the 10-byte fixed gzip header.
  corrupt[12] ^= 0x55;
  EXPECT_THROW(sat::gzip_decompress(corrupt), sat::GzipError);
  EXPECT_THROW(sat::gzip_decompress(packed + "junk"), sat::GzipError);
  // The second argument limits the unpacked size: 5001 bytes exceed 1000.
  EXPECT_THROW(sat::gzip_decompress(packed, 1000), sat::GzipError);
  // Zero bytes after the last member are accepted as padding, unlike the junk above.
  EXPECT_EQ(sat::gzip_decompress(packed + std::string(4, '\0')).size(), 5001u);
}

TEST(SolutionText, BinaryLayerIsCountThenOneBytePerEntry) {
  const sat::Solution solution{{true, false, true}};
  // The explicit length of 11 is needed because the literal contains zero bytes: 8 for the
  // little-endian count 3, then 3 entries.
  EXPECT_EQ(sat::serialize_solution(solution), std::string("\x03\0\0\0\0\0\0\0\x01\x00\x01", 11));
  const std::string text = sat::write_solution_text(solution);
  // Unwraps the layers and compares the binary form, so the test does not depend on the exact
  // compressed bytes.
  EXPECT_EQ(sat::gzip_decompress(*sat::base64_decode(text)), sat::serialize_solution(solution));
}

TEST(SolutionText, RoundTripsAtManySizes) {
  for (std::size_t n : {0u, 1u, 2u, 7u, 8u, 9u, 1000u, 100003u}) {
    const sat::Solution solution = random_solution(n, static_cast<unsigned>(n));
    EXPECT_EQ(sat::read_solution_text(sat::write_solution_text(solution)), solution) << n;
  }
  const sat::Solution solution = random_solution(40, 1);
  // Whitespace around the text is tolerated, although the base64 decoder itself refuses a space
  // inside it.
  EXPECT_EQ(sat::read_solution_text("  " + sat::write_solution_text(solution) + "\n"), solution);
}

TEST(SolutionText, EachLayerFailsWithTheExpectation) {
  // Wraps any bytes in valid gzip and base64, so that a failure must come from the binary layer.
  auto text_of = [](const std::string &binary) {
    return sat::base64_encode(sat::gzip_compress(binary));
  };
  const std::string packed = sat::gzip_compress(sat::serialize_solution(random_solution(64, 2)));
  struct Case {
    const char *what;
    std::string text;
    const char *detail;
  };
  // Ordered from the outer layer inward. Empty text is valid base64 for no bytes, so it fails one
  // layer later, as not gzip. Entries are numbered from zero: in the last case the bytes 01 02
  // make entry 1 the bad one.
  const Case cases[] = {
      {"empty", "", "not gzip"},
      {"not base64", "H4sI!!!!", "not base64"},
      {"base64 but not gzip", sat::base64_encode("plain bytes"), "not gzip"},
      {"truncated gzip", sat::base64_encode(packed.substr(0, packed.size() / 2)), "not valid gzip"},
      {"count cut short", text_of(std::string("\x02\0\0", 3)),
       "shorter than its 8-byte entry count"},
      {"count above entries", text_of(std::string("\x05\0\0\0\0\0\0\0\x01", 9)),
       "announces 5 entries but holds 1"},
      {"count below entries", text_of(std::string("\x01\0\0\0\0\0\0\0\x01\x01", 10)),
       "announces 1 entries but holds 2"},
      {"entry not 0 or 1", text_of(std::string("\x02\0\0\0\0\0\0\0\x01\x02", 10)), "entry 1 is 2"},
  };
  for (const Case &c : cases) {
    const std::string message = failure_of([&] { sat::read_solution_text(c.text); });
    EXPECT_NE(message.find(c.detail), std::string::npos) << c.what << ": " << message;
    // Besides its specific detail, each message must also carry the general expectation.
    EXPECT_NE(message.find(sat::kSolutionExpectation), std::string::npos)
        << c.what << ": " << message;
  }
  // The expectation names the three layers.
  for (const char *layer : {"base64", "gzip", "binary serialization of a Solution"})
    EXPECT_NE(std::string(sat::kSolutionExpectation).find(layer), std::string::npos);
}

TEST(SolutionDataText, WritesTheFieldsInOrderAndRoundTrips) {
  // The signature is the largest unsigned 64-bit value, which a signed integer or a double could
  // not hold exactly; the negative memory figure shows that this field is signed.
  const sat::SolutionData data{sat::Solution{{true, true, false}}, 12345, 18446744073709551615ull,
                               777, -3};
  const std::string text = sat::write_solution_data_json(data);
  EXPECT_EQ(text, "{\"solution\": \"" + sat::write_solution_text(data.solution) +
                      "\", \"fuel_consumed\": 12345, \"runtime_signature\": 18446744073709551615, "
                      "\"total_memory_usage\": 777, \"max_memory_usage\": -3}");
  EXPECT_EQ(sat::read_solution_data_json(text), data);
}

TEST(SolutionDataText, ReaderFailuresNameTheExpectation) {
  const std::string solution = "\"" + sat::write_solution_text(sat::Solution{{true}}) + "\"";
  // Starts with a comma and has no closing brace, so cases can put their own solution field before
  // it and extra fields after it.
  const std::string rest =
      ", \"fuel_consumed\": 1, \"runtime_signature\": 2, \"total_memory_usage\": 3, "
      "\"max_memory_usage\": 4";
  const std::string valid = "{\"solution\": " + solution + rest + "}";
  // Proves the shared pieces form an accepted document, so each failure built from them below
  // comes from the change made there.
  ASSERT_NO_THROW(sat::read_solution_data_json(valid));
  struct Case {
    std::string text;
    std::string expected;
  };
  // With several fields absent, the first in field order is the one reported. The text !!!! passes
  // the string check and fails only in the Solution reader, whose expectation must reach the
  // caller. The case next to last just lacks its closing brace.
  const Case cases[] = {
      {"[1, 2]", "struct SolutionData"},
      {"\"text\"", "struct SolutionData"},
      {"17", "struct SolutionData"},
      {"{\"solution\": " + solution + rest + ", \"extra\": 5}", "field identifier"},
      {"{\"solutoin\": " + solution + rest + "}", "field identifier"},
      {"{\"solution\": " + solution + ", \"fuel_consumed\": 1}",
       "missing field 'runtime_signature'"},
      {"{\"solution\": " + solution + ", \"solution\": " + solution + rest + "}",
       "duplicate field 'solution'"},
      {"{\"solution\": 5" + rest + "}", "solution is not a string"},
      {"{\"solution\": \"!!!!\"" + rest + "}", std::string(sat::kSolutionExpectation)},
      {"{\"solution\": " + solution +
           ", \"fuel_consumed\": -1, \"runtime_signature\": 2, \"total_memory_usage\": 3, "
           "\"max_memory_usage\": 4}",
       "fuel_consumed is not an unsigned 64-bit integer"},
      {"{\"solution\": " + solution +
           ", \"fuel_consumed\": 1, \"runtime_signature\": 2, \"total_memory_usage\": 1.5, "
           "\"max_memory_usage\": 4}",
       "total_memory_usage is not a signed 64-bit integer"},
      {"{\"solution\": " + solution + rest, "not JSON"},
      {"", "not JSON"},
  };
  for (const Case &c : cases) {
    const std::string message = failure_of([&] { sat::read_solution_data_json(c.text); });
    EXPECT_NE(message.find(c.expected), std::string::npos) << c.text << "\n  -> " << message;
  }
}

}  // namespace
