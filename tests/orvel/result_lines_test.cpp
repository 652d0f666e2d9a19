// Result lines read back for --from and --resume: settings that differ are refused naming both
// files and the setting, a run counted once, a cut-off last line skipped; and the SHA-256 that
// names a plug-in build.
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "host/orvel/bench/result_lines.h"
#include "host/orvel/support/file_digest.h"
#include "host/orvel/support/usage_error.h"
#include "tests/support/orvel_process.h"

namespace {

using orvel::BenchRecord;

// Builds result lines from records in memory, writes them to scratch files and reads them back,
// checking which files merge, which are refused with a UsageError and which only give warnings.
// Seed, timeout and plug-in digest are the parameters of a line and the rest is fixed, so two
// lines differ just where a test wants them to. The last test checks the SHA-256 functions on
// their own.
std::string line(const std::string &seed, double timeout = 5, const std::string &sha = "ab") {
  BenchRecord r;
  r.track = "variable_count=10,clause_ratio_permille=3000";
  r.variable_count = 10;
  r.clause_ratio_permille = 3000;
  r.seed = seed;
  r.outcome = "solved";
  r.solved = true;
  r.fuel_consumed = 7;
  r.settings.plugin = "lib.so";
  r.settings.plugin_sha256 = sha;
  r.settings.fuel_budget = 100;
  r.settings.timeout_seconds = timeout;
  r.settings.orvel_version = "1";
  return orvel::to_json(r).dump() + "\n";
}

class ResultLines : public ::testing::Test {
 protected:
  std::string file(const std::string &name, const std::string &text) {
    const std::string path = scratch_.path(name);
    orvel_test::write_file(path, text);
    return path;
  }
  // Reads the files, returning the warnings.
  std::string read(const std::vector<std::string> &files, orvel::ResultLines &lines) {
    // The reader reports warnings to a stdio stream, so a temporary file collects them; it must be
    // rewound before its text can be read back.
    std::FILE *warnings = std::tmpfile();
    lines = orvel::read_result_files(files, warnings);
    std::rewind(warnings);
    std::string text;
    // The character stays an int until it is compared, so that a 0xFF byte is not taken for EOF.
    for (int c; (c = std::fgetc(warnings)) != EOF;) text += static_cast<char>(c);
    std::fclose(warnings);
    return text;
  }
  orvel_test::ScratchDirectory scratch_{"result_lines_test"};
};

TEST_F(ResultLines, SettingsRoundTripAndDifferentSettingsAreRefused) {
  orvel::ResultLines lines;
  const std::string a = file("a.jsonl", line("01") + line("02"));
  EXPECT_EQ(read({a}, lines), "");
  ASSERT_EQ(lines.records.size(), 2u);
  EXPECT_EQ(lines.records[0].settings.timeout_seconds, 5);
  EXPECT_EQ(lines.records[0].settings.fuel_budget, 100);
  const std::string b = file("b.jsonl", line("03", 9));
  try {
    read({a, b}, lines);
    // Reached only when the merge did not throw; FAIL ends the test there.
    FAIL() << "merged lines of different timeouts";
  } catch (const orvel::UsageError &error) {
    const std::string message = error.what();
    EXPECT_NE(message.find("a.jsonl:1 and "), std::string::npos) << message;
    EXPECT_NE(message.find("b.jsonl:1"), std::string::npos) << message;
    EXPECT_NE(message.find("timeout_seconds: 5.0 and 9.0"), std::string::npos) << message;
  }
  // Another plug-in build in another file is refused too.
  EXPECT_THROW(read({a, file("c.jsonl", line("03", 5, "cd"))}, lines), orvel::UsageError);
}

TEST_F(ResultLines, ARunIsCountedOnceAndACutOffLastLineIsSkipped) {
  orvel::ResultLines lines;
  const std::string a = file("a.jsonl", line("01") + line("02"));
  // The same file given twice offers four lines but two distinct runs, so two records remain and
  // the repeats are warned about.
  std::string warnings = read({a, a}, lines);
  EXPECT_EQ(lines.records.size(), 2u);
  EXPECT_NE(
      warnings.find(
          "a.jsonl:1: the run of variable_count=10,clause_ratio_permille=3000 with its own seed is "
          "already counted ("),
      std::string::npos)
      << warnings;
  const std::string whole = line("01") + line("02");
  // Forty characters end inside the JSON object and leave no newline, as a write stopped midway
  // would.
  const std::string cut = file("cut.jsonl", whole + line("03").substr(0, 40));
  warnings = read({cut}, lines);
  EXPECT_EQ(lines.records.size(), 2u);
  EXPECT_TRUE(lines.cut_off);
  // Counts the bytes up to and including the newline of the second line, which is where the
  // cut-off fragment begins.
  EXPECT_EQ(lines.whole_lines_size, whole.size());
  EXPECT_NE(warnings.find("cut.jsonl:3: the last line is cut off"), std::string::npos) << warnings;
  // The same damage in the middle of a file is an error.
  EXPECT_THROW(read({file("bad.jsonl", line("01").substr(0, 40) + "\n" + line("02"))}, lines),
               orvel::UsageError);
}

TEST(FileDigest, KnownSha256Values) {
  // With no input, the digest comes from a single block of padding.
  EXPECT_EQ(orvel::sha256_hex(""),
            "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(orvel::sha256_hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // 56 bytes: the length no longer fits the first block.
  EXPECT_EQ(orvel::sha256_hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
            "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
  // A million bytes are exactly 15625 blocks of 64, so the padding falls into a block of its own.
  EXPECT_EQ(orvel::sha256_hex(std::string(1000000, 'a')),
            "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
  // A file that cannot be opened must throw, not yield the digest of empty input.
  EXPECT_THROW(orvel::file_sha256_hex("/nonexistent/file"), std::runtime_error);
}

}  // namespace
