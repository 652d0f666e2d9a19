// The host-side records: clause table representations, the boundary form over a challenge,
// and the Track and Challenge text forms.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "challenges/satisfiability/boundary_form.h"
#include "challenges/satisfiability/boundary_views.h"
#include "challenges/satisfiability/challenge.h"
#include "challenges/satisfiability/challenge_error.h"
#include "challenges/satisfiability/challenge_json.h"
#include "challenges/satisfiability/seed_text.h"
#include "challenges/satisfiability/text_output.h"
#include "challenges/satisfiability/track.h"

namespace orvel_challenges::satisfiability {
namespace {

using Clauses = std::vector<std::vector<int32_t>>;

// Reads the table back through size() and operator[] alone, so comparing the result with nested
// vectors tests what a reader of the table sees, empty clauses included, and not how it stores
// them.
Clauses rows(const ClauseTable &table) {
  Clauses result;
  for (uint64_t i = 0; i < table.size(); ++i) result.emplace_back(table[i].begin(), table[i].end());
  return result;
}

// Grows the table from empty by push_back, one clause at a time, so a clause of a new length
// arrives while earlier ones are already stored. ClauseTable::uniform, by contrast, takes flat
// literals and one width.
ClauseTable table_of(const Clauses &clauses) {
  ClauseTable table;
  for (const auto &clause : clauses) table.push_back(clause);
  return table;
}

// Error message of `action`, which must throw ChallengeError.
template <class Action>
std::string error_of(Action action) {
  // An exception of another type is not caught here and fails the test through the framework.
  try {
    action();
  } catch (const ChallengeError &error) {
    return error.what();
  }
  // Records the failure but lets the caller's loop go on. The empty string then fails the caller's
  // message search too, which prints the text of the case.
  ADD_FAILURE() << "no ChallengeError";
  return "";
}

TEST(ClauseTable, KeepsEveryClauseWhenLengthsStartToDiffer) {
  const Clauses mixed = {{1, 2, 3}, {-1, -2, -3}, {4}, {}, {5, -6}, {}, {7, 8, 9, 10}};
  // Each prefix, from 0 to all 7 clauses, is built afresh, so every transition is checked on its
  // own: prefix 2 is still uniform with width 3, prefix 3 adds the first shorter clause, prefix 4
  // the first empty one.
  for (std::size_t prefix = 0; prefix <= mixed.size(); ++prefix) {
    const Clauses clauses(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(prefix));
    const ClauseTable table = table_of(clauses);
    EXPECT_EQ(table.size(), clauses.size());
    EXPECT_EQ(rows(table), clauses);
  }
  // Empty clauses add no literals, so the number of clauses cannot be worked out from the
  // literals: three must stay three.
  EXPECT_EQ(rows(table_of({{}, {}, {}})), (Clauses{{}, {}, {}}));
  EXPECT_EQ(rows(ClauseTable::uniform({1, -2, 3, 4, 5, -6}, 3)), (Clauses{{1, -2, 3}, {4, 5, -6}}));
  // Equality depends on the clauses, not on whether they came from flat literals or from
  // push_back.
  EXPECT_EQ(ClauseTable::uniform({1, -2, 3, 4, 5, -6}, 3), table_of({{1, -2, 3}, {4, 5, -6}}));
  // The same six literals in the same order, but cut 2 + 4 instead of 3 + 3, so comparing literals
  // alone would wrongly call them equal.
  EXPECT_FALSE(ClauseTable::uniform({1, -2, 3, 4, 5, -6}, 3) == table_of({{1, -2}, {3, 4, 5, -6}}));
}

TEST(BoundaryForm, HeadersPointIntoTheChallengesOwnLiterals) {
  Challenge challenge;
  // Different values in the first and last byte make a reversed or shortened seed show up in the
  // memcmp below.
  challenge.seed[0] = 0x11;
  challenge.seed[31] = 0xEE;
  // Needs more than 32 bits: a count cut to its low half would read 3.
  challenge.variable_count = (uint64_t{1} << 40) + 3;
  challenge.clauses = table_of({{1, -2, 3}, {}, {-4}, {2, 2}});
  // The challenge is passed as an lvalue, so the form borrows its literals, and the challenge must
  // outlive both this object and the one it is moved into.
  BoundaryChallenge boundary(challenge);
  const DrovaneChallenge &form = *boundary.get();
  EXPECT_EQ(form.clause_count, 4u);
  EXPECT_EQ(form.capacity, 4u);
  EXPECT_EQ(form.variable_count, challenge.variable_count);
  EXPECT_EQ(0, std::memcmp(form.seed, challenge.seed.data(), 32));
  const ChallengeView view(form);
  for (uint64_t i = 0; i < 4; ++i) {
    ASSERT_EQ(view.clause(i).size(), challenge.clauses[i].size());
    // Holds for the empty clause at index 1 as well. Its address is not compared with the
    // challenge's, since it has no literal to point to.
    EXPECT_NE(form.clauses[i].literals, nullptr);
    if (!challenge.clauses[i].empty())
      EXPECT_EQ(form.clauses[i].literals, challenge.clauses[i].data());
    EXPECT_TRUE(
        std::equal(view.clause(i).begin(), view.clause(i).end(), challenge.clauses[i].begin()));
  }

  // Moving the form keeps the header addresses valid.
  BoundaryChallenge moved(std::move(boundary));
  EXPECT_EQ(moved.get()->clauses[2].literals[0], -4);

  const BoundaryChallenge empty{Challenge{}};
  EXPECT_EQ(empty.get()->clause_count, 0u);
  // Even with no clauses the header array has an address, so a reader gets a count of 0 and a
  // non-null pointer.
  EXPECT_NE(empty.get()->clauses, nullptr);

  // A temporary is taken over, so that the form never points into a record that is gone.
  const BoundaryChallenge taken(Challenge::from_clauses({}, 2, {{1, -2}, {2}}));
  EXPECT_EQ(taken.challenge().clauses[1][0], 2);
  // Compared with the record inside the form, as the temporary it was built from no longer exists
  // here.
  EXPECT_EQ(taken.get()->clauses[1].literals, taken.challenge().clauses[1].data());
}

TEST(TrackText, ReadsBothOrdersAndWritesWhatItReads) {
  EXPECT_EQ(read_track("variable_count=100,clause_ratio_permille=4267"), (Track{100, 4267}));
  EXPECT_EQ(read_track("clause_ratio_permille=4267,variable_count=100"), (Track{100, 4267}));
  // The largest value of each field, 2^64 - 1 and 2^32 - 1; one more is refused in the next test.
  EXPECT_EQ(read_track("variable_count=18446744073709551615,clause_ratio_permille=4294967295"),
            (Track{UINT64_MAX, UINT32_MAX}));
  // Leading zeros are accepted and the value stays decimal.
  EXPECT_EQ(read_track("variable_count=007,clause_ratio_permille=0"), (Track{7, 0}));
  const Track track{1000000, 4267};
  EXPECT_EQ(write_track(track), "variable_count=1000000,clause_ratio_permille=4267");
  EXPECT_EQ(read_track(write_track(track)), track);
}

TEST(TrackText, EveryMismatchIsNamed) {
  struct Case {
    const char *text;
    const char *message;
  };
  // Each message is a fragment looked for inside the full error. The cases also settle which error
  // wins: a trailing comma is a malformed string, not a missing key, and '1=2' is one value
  // because the key ends at the first '='. Spaces are not trimmed from keys or values.
  const Case cases[] = {
      {"", "expected a string of the form 'key=value,key=value'"},
      {"variable_count", "expected a string of the form 'key=value,key=value'"},
      {"variable_count=1,", "expected a string of the form 'key=value,key=value'"},
      {",variable_count=1,clause_ratio_permille=2",
       "expected a string of the form 'key=value,key=value'"},
      {"seed=1,variable_count=1,clause_ratio_permille=2", "unknown key 'seed'"},
      {"Variable_count=1,clause_ratio_permille=2", "unknown key 'Variable_count'"},
      {" variable_count=1,clause_ratio_permille=2", "unknown key ' variable_count'"},
      {"variable_count=1,clause_ratio_permille=2,clause_ratio_permille=2",
       "clause_ratio_permille is given twice"},
      {"variable_count=1", "clause_ratio_permille is missing"},
      {"clause_ratio_permille=1", "variable_count is missing"},
      {"variable_count=,clause_ratio_permille=1", "the value '' of variable_count"},
      {"variable_count=+1,clause_ratio_permille=1", "the value '+1' of variable_count"},
      {"variable_count=1 ,clause_ratio_permille=1", "the value '1 ' of variable_count"},
      {"variable_count=0x10,clause_ratio_permille=1", "the value '0x10' of variable_count"},
      {"variable_count=18446744073709551616,clause_ratio_permille=1",
       "from 0 to 18446744073709551615"},
      {"variable_count=1,clause_ratio_permille=4294967296", "from 0 to 4294967295"},
      {"variable_count=1,clause_ratio_permille=1=2", "the value '1=2' of clause_ratio_permille"},
  };
  for (const Case &c : cases) {
    const std::string message = error_of([&] { read_track(c.text); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
  }
}

TEST(ChallengeJson, WritesTheFormAndReadsItBack) {
  Challenge challenge;
  challenge.seed =
      *seed_from_hex("ff00000000000000000000000000000000000000000000000000000000000001");
  challenge.variable_count = 3;
  // The smallest 32-bit value is written as a subtraction because 2147483648 does not fit an int.
  challenge.clauses = table_of({{1, -2, 3}, {-3}, {}, {2147483647, -2147483647 - 1}});
  StringSink sink;
  TextOutput out(sink);
  write_challenge_json(challenge, out);
  // Output is buffered, so the sink's text is read only after the flush.
  out.flush();
  EXPECT_EQ(
      sink.text(),
      "{\"seed\": \"ff00000000000000000000000000000000000000000000000000000000000001\", "
      "\"variable_count\": 3, \"clauses\": [[1, -2, 3], [-3], [], [2147483647, -2147483648]]}");
  EXPECT_EQ(read_challenge_json(sink.text()), challenge);
  // Reading is looser than writing: the fields come in another order, the spacing differs and the
  // seed's digits are upper case, yet the challenge is equal.
  EXPECT_EQ(read_challenge_json(
                " {\"clauses\":[[1,-2,3],[-3],[],[2147483647,-2147483648]],\n"
                "\"variable_count\":3,"
                "\"seed\":\"FF00000000000000000000000000000000000000000000000000000000000001\"} "),
            challenge);
}

TEST(ChallengeJson, EveryMismatchIsNamed) {
  // A well-formed seed field, shared so that such a case fails on the other field it is about.
  const std::string seed = "\"seed\": \"" + std::string(64, '0') + "\"";
  struct Case {
    std::string text;
    const char *message;
  };
  // The integer cases sit just outside the range: 2147483648 is one too large, -2147483649 one too
  // small. The index in a message is that of the clause, so [[], [2147483648]] names clause 1.
  const Case cases[] = {
      {"[]", "expected struct Challenge"},
      {"{\"seed\": ", "not JSON"},
      {"{" + seed + ", \"variable_count\": 1}", "missing field 'clauses'"},
      {"{" + seed + ", \"variable_count\": 1, \"clauses\": [], \"extra\": 0}",
       "unknown field 'extra'"},
      {"{" + seed + ", \"variable_count\": 1, \"clauses\": [], \"variable_count\": 2}",
       "duplicate field 'variable_count'"},
      {"{\"seed\": \"00\", \"variable_count\": 1, \"clauses\": []}", "64 hexadecimal digits"},
      {"{\"seed\": 0, \"variable_count\": 1, \"clauses\": []}", "64 hexadecimal digits"},
      {"{" + seed + ", \"variable_count\": -1, \"clauses\": []}", "unsigned 64-bit"},
      {"{" + seed + ", \"variable_count\": 1.5, \"clauses\": []}", "unsigned 64-bit"},
      {"{" + seed + ", \"variable_count\": 1, \"clauses\": {}}", "not a list of clauses"},
      {"{" + seed + ", \"variable_count\": 1, \"clauses\": [1]}", "clause 0 is not a list"},
      {"{" + seed + ", \"variable_count\": 1, \"clauses\": [[], [2147483648]]}",
       "clause 1 is not a signed 32-bit"},
      {"{" + seed + ", \"variable_count\": 1, \"clauses\": [[-2147483649]]}",
       "not a signed 32-bit"},
      {"{" + seed + ", \"variable_count\": 1, \"clauses\": [[true]]}", "not a signed 32-bit"},
  };
  for (const Case &c : cases) {
    const std::string message = error_of([&] { read_challenge_json(c.text); });
    EXPECT_NE(message.find(c.message), std::string::npos) << c.text << " -> " << message;
  }
}

// Output bigger than the buffer arrives whole and in order, numbers split across no flush.
TEST(TextOutput, LongOutputCrossesManyFlushes) {
  StringSink sink;
  std::string expected;
  {
    TextOutput out(sink);
    // The factor spreads the values over nearly the whole signed range without overflow: 200000 ·
    // 46116860184273 = 9223372036854600000, just below 2^63.
    for (int64_t i = -200000; i < 200000; i += 7) {
      out.put_integer(i * 46116860184273LL);
      out.put(' ');
      expected += std::to_string(i * 46116860184273LL) + " ";
    }
    // The extremes of both 64-bit types: the magnitude of INT64_MIN does not fit int64_t, and
    // UINT64_MAX must not be printed as -1.
    out.put_integer(INT64_MIN);
    out.put_integer(UINT64_MAX);
    expected += std::to_string(INT64_MIN) + std::to_string(UINT64_MAX);
    // One piece longer than three whole buffers, so it cannot be taken in by a single copy into
    // the buffer.
    const std::string big(3 * TextOutput::kBufferSize + 5, 'x');
    out.put(big);
    expected += big;
    out.flush();
  }
  // Guards the test's own premise. The long piece gives three buffers and five bytes, so the
  // numbers must fill nearly one more; if kBufferSize grows too far, this fails.
  EXPECT_GT(expected.size(), 4 * TextOutput::kBufferSize);
  EXPECT_EQ(sink.text(), expected);
}

// The branch-free literal formatter against std::to_string at every digit-count boundary.
TEST(TextOutput, Int32MatchesToStringAtEveryLengthBoundary) {
  std::vector<int32_t> values = {0, INT32_MAX, INT32_MIN, INT32_MIN + 1};
  // Each power of ten is tried with both neighbours and both signs: 10 gives 9, 10, 11 and their
  // negatives. The counter is 64-bit because the last step reaches 10^10 before the loop ends.
  for (int64_t power = 1; power <= 1000000000; power *= 10)
    for (int64_t near : {power - 1, power, power + 1})
      for (int64_t sign : {1, -1}) values.push_back(static_cast<int32_t>(sign * near));
  for (uint32_t bits = 0; bits < 32; ++bits) {
    // Bit 31 gives 2^31, which the cast turns into INT32_MIN; the unsigned 1 keeps that shift well
    // defined.
    values.push_back(static_cast<int32_t>(uint32_t{1} << bits));
    values.push_back(static_cast<int32_t>((uint32_t{1} << bits) - 1));
  }
  StringSink sink;
  std::string expected;
  TextOutput out(sink);
  for (int round = 0; round < 2000; ++round)  // enough to cross several buffer flushes
    for (int32_t value : values) {
      out.put_int32(value);
      out.put(',');
      expected += std::to_string(value) + ",";
    }
  out.flush();
  EXPECT_EQ(sink.text(), expected);
}

}  // namespace
}  // namespace orvel_challenges::satisfiability
