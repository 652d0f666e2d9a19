// The reader against the JSON parsing test suite: each document's bytes are read as the value of
// an object ({"k":<bytes>}), which keeps the suite's accept or reject verdict; `y_` must be
// accepted, `n_` rejected, and `i_` get the verdicts recorded in the table below.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "host/heap/orvel_host_heap.h"
#include "tests/json/json_test_support.h"

namespace {

namespace heap = orvel::host_heap;
using json_test::Outcome;

struct SuiteFile {
  std::string name;
  std::string bytes;
};

// Failure output names the file instead of dumping its bytes.
void PrintTo(const SuiteFile &file, std::ostream *out) { *out << file.name; }

std::vector<SuiteFile> suite_files(const std::string &prefix) {
  std::vector<SuiteFile> files;
  std::error_code error;
  for (const auto &entry : std::filesystem::directory_iterator(DROVANE_JSON_SUITE_DIR, error)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) != 0) continue;
    std::ifstream in(entry.path(), std::ios::binary);
    files.push_back({name, std::string(std::istreambuf_iterator<char>(in), {})});
  }
  std::sort(files.begin(), files.end(),
            [](const SuiteFile &a, const SuiteFile &b) { return a.name < b.name; });
  return files;
}

std::string wrapped(const SuiteFile &file) { return "{\"k\":" + file.bytes + "}"; }

std::string test_name(const ::testing::TestParamInfo<SuiteFile> &info) {
  std::string name = info.param.name.substr(0, info.param.name.size() - 5);  // no ".json"
  for (char &c : name) {
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  }
  return std::to_string(info.index) + "_" + name;
}

class SuiteTest : public ::testing::TestWithParam<SuiteFile> {
 protected:
  void SetUp() override { heap::reset_counters(); }
  void TearDown() override { EXPECT_EQ(heap::stats().outstanding_blocks, 0u); }
};

using AcceptedDocument = SuiteTest;
using RejectedDocument = SuiteTest;
using ImplementationDefinedDocument = SuiteTest;

TEST_P(AcceptedDocument, IsAcceptedAsAValue) {
  Outcome outcome = json_test::read(wrapped(GetParam()));
  EXPECT_TRUE(outcome.accepted) << outcome.message;
}

// Read on its own, a document is accepted when it is an object and otherwise rejected for its
// kind, never for its content.
TEST_P(AcceptedDocument, AtTheTopLevelOnlyAnObjectIsAccepted) {
  const std::string &bytes = GetParam().bytes;
  size_t first = bytes.find_first_not_of(" \t\r\n");
  ASSERT_NE(first, std::string::npos);
  Outcome outcome = json_test::read(bytes);
  if (bytes[first] == '{') {
    EXPECT_TRUE(outcome.accepted) << outcome.message;
  } else {
    EXPECT_FALSE(outcome.accepted);
    EXPECT_EQ(outcome.message.rfind("invalid type: ", 0), 0u) << outcome.message;
    EXPECT_NE(outcome.message.find(", expected a map at line "), std::string::npos)
        << outcome.message;
  }
}

TEST_P(RejectedDocument, IsRejectedAsAValue) {
  Outcome outcome = json_test::read(wrapped(GetParam()));
  EXPECT_FALSE(outcome.accepted) << outcome.rendered;
  EXPECT_NE(outcome.message.find(" at line "), std::string::npos) << outcome.message;
}

TEST_P(RejectedDocument, IsRejectedAtTheTopLevel) {
  Outcome outcome = json_test::read(GetParam().bytes);
  EXPECT_FALSE(outcome.accepted) << outcome.rendered;
}

// The verdicts of this reader on the implementation-defined documents, each read as a value,
// with the start of its message when rejected. Bytes of strings are taken without an encoding
// check, so malformed UTF-8 is accepted; an escaped surrogate that is not part of a pair has no
// UTF-8 form and is rejected; a number too large for a double is rejected (JSON has no
// infinity), one too small rounds to zero; integers beyond 64 bits become doubles; text in
// UTF-16 or behind a byte-order mark is no JSON value here; 500 levels exceed the budget.
struct Verdict {
  bool accepted;
  const char *message_start;
};

const std::map<std::string, Verdict> &implementation_defined_verdicts() {
  static const std::map<std::string, Verdict> verdicts = {
      {"i_number_double_huge_neg_exp.json", {true, ""}},
      {"i_number_huge_exp.json", {false, "number out of range"}},
      {"i_number_neg_int_huge_exp.json", {false, "number out of range"}},
      {"i_number_pos_double_huge_exp.json", {false, "number out of range"}},
      {"i_number_real_neg_overflow.json", {false, "number out of range"}},
      {"i_number_real_pos_overflow.json", {false, "number out of range"}},
      {"i_number_real_underflow.json", {true, ""}},
      {"i_number_too_big_neg_int.json", {true, ""}},
      {"i_number_too_big_pos_int.json", {true, ""}},
      {"i_number_very_big_negative_int.json", {true, ""}},
      {"i_object_key_lone_2nd_surrogate.json", {false, "lone trailing surrogate"}},
      {"i_string_1st_surrogate_but_2nd_missing.json", {false, "lone leading surrogate"}},
      {"i_string_1st_valid_surrogate_2nd_invalid.json", {false, "lone leading surrogate"}},
      {"i_string_UTF-16LE_with_BOM.json", {false, "expected value"}},
      {"i_string_UTF-8_invalid_sequence.json", {true, ""}},
      {"i_string_UTF8_surrogate_U+D800.json", {true, ""}},
      {"i_string_incomplete_surrogate_and_escape_valid.json", {false, "lone leading surrogate"}},
      {"i_string_incomplete_surrogate_pair.json", {false, "lone trailing surrogate"}},
      {"i_string_incomplete_surrogates_escape_valid.json", {false, "lone leading surrogate"}},
      {"i_string_invalid_lonely_surrogate.json", {false, "lone leading surrogate"}},
      {"i_string_invalid_surrogate.json", {false, "lone leading surrogate"}},
      {"i_string_invalid_utf-8.json", {true, ""}},
      {"i_string_inverted_surrogates_U+1D11E.json", {false, "lone trailing surrogate"}},
      {"i_string_iso_latin_1.json", {true, ""}},
      {"i_string_lone_second_surrogate.json", {false, "lone trailing surrogate"}},
      {"i_string_lone_utf8_continuation_byte.json", {true, ""}},
      {"i_string_not_in_unicode_range.json", {true, ""}},
      {"i_string_overlong_sequence_2_bytes.json", {true, ""}},
      {"i_string_overlong_sequence_6_bytes.json", {true, ""}},
      {"i_string_overlong_sequence_6_bytes_null.json", {true, ""}},
      {"i_string_truncated-utf-8.json", {true, ""}},
      {"i_string_utf16BE_no_BOM.json", {false, "expected value"}},
      {"i_string_utf16LE_no_BOM.json", {false, "expected value"}},
      {"i_structure_500_nested_arrays.json", {false, "recursion limit exceeded"}},
      {"i_structure_UTF-8_BOM_empty_object.json", {false, "expected value"}},
  };
  return verdicts;
}

TEST_P(ImplementationDefinedDocument, GetsItsRecordedVerdict) {
  auto found = implementation_defined_verdicts().find(GetParam().name);
  ASSERT_NE(found, implementation_defined_verdicts().end())
      << GetParam().name << " has no recorded verdict";
  const Verdict &verdict = found->second;
  Outcome outcome = json_test::read(wrapped(GetParam()));
  EXPECT_EQ(outcome.accepted, verdict.accepted) << outcome.message << outcome.rendered;
  if (!verdict.accepted) {
    EXPECT_EQ(outcome.message.rfind(verdict.message_start, 0), 0u) << outcome.message;
  }
}

// The suite is there in full, and every implementation-defined document has a verdict.
TEST(JsonSuite, HasEveryDocument) {
  EXPECT_EQ(suite_files("y_").size(), 95u);
  EXPECT_EQ(suite_files("n_").size(), 188u);
  EXPECT_EQ(suite_files("i_").size(), implementation_defined_verdicts().size());
}

INSTANTIATE_TEST_SUITE_P(Suite, AcceptedDocument, ::testing::ValuesIn(suite_files("y_")),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Suite, RejectedDocument, ::testing::ValuesIn(suite_files("n_")),
                         test_name);
INSTANTIATE_TEST_SUITE_P(Suite, ImplementationDefinedDocument,
                         ::testing::ValuesIn(suite_files("i_")), test_name);

}  // namespace
