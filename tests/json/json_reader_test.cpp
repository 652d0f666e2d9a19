// The hyperparameter reader on its own: accepted texts and the map they give, rejected texts and
// their positioned messages, the nesting budget, and the host heap after every read.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "host/heap/orvel_host_heap.h"
#include "platform/failure.h"
#include "platform/json_reader.h"
#include "tests/json/colliding_keys.h"
#include "tests/json/json_test_support.h"
#include "tests/support/checked_heap_test.h"

namespace {

using namespace std::string_literals;
using drovane::platform::JsonObject;
using drovane::platform::JsonValue;
using json_test::Outcome;
using json_test::read;
namespace heap = orvel::host_heap;

class JsonReader : public orvel_test::CheckedHeapTest {};

std::string repeat(std::string_view piece, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += piece;
  return out;
}

// `levels` containers in all, the outer object included: the object holds arrays nested
// levels - 1 deep.
std::string nested_arrays_in_object(int levels) {
  return "{\"k\":" + repeat("[", levels - 1) + repeat("]", levels - 1) + "}";
}

// `levels` objects nested inside each other, the outer one included.
std::string nested_objects(int levels) {
  return repeat("{\"a\":", levels - 1) + "{}" + repeat("}", levels - 1);
}

struct Accepted {
  const char *text;
  const char *rendered;
};

TEST_F(JsonReader, AcceptedTextsGiveTheirMap) {
  const Accepted cases[] = {
      {"{}", "{}"},
      // All four whitespace bytes before, inside and after the object.
      {" \t\r\n{ \t\r\n} \t\r\n", "{}"},
      {"{ \"a\" \t:\r\n1 ,\n\"b\" : [ ] , \"c\":{ } }", "{\"a\":1u,\"b\":[],\"c\":{}}"},
      // Keys in byte order, whatever order the text gives them.
      {"{\"b\":1,\"a\":2}", "{\"a\":2u,\"b\":1u}"},
      {"{\"ab\":1,\"a\":2,\"\":3,\"b\":4,\"B\":5}",
       "{\"\":3u,\"B\":5u,\"a\":2u,\"ab\":1u,\"b\":4u}"},
      // Bytes above 0x7F order after ASCII: the comparison is unsigned.
      {"{\"\xc3\xa9\":1,\"z\":2}", "{\"z\":2u,\"\\xc3\\xa9\":1u}"},
      // A repeated key keeps one entry with the last value.
      {"{\"a\":1,\"a\":2}", "{\"a\":2u}"},
      {"{\"a\":[1,2],\"b\":0,\"a\":{\"x\":\"y\"},\"a\":null}", "{\"a\":null,\"b\":0u}"},
      // Nested objects are ordered and deduplicated as well.
      {"{\"o\":{\"y\":1,\"x\":2,\"y\":3}}", "{\"o\":{\"x\":2u,\"y\":3u}}"},
      // Keys compare after decoding their escapes.
      {"{\"\\u0061\":1,\"a\":2}", "{\"a\":2u}"},
      {"{\"v\":[null,true,false,\"\",[[]],{}]}", "{\"v\":[null,true,false,\"\",[[]],{}]}"},
  };
  for (const Accepted &c : cases) {
    Outcome outcome = read(c.text);
    EXPECT_TRUE(outcome.accepted) << c.text << ": " << outcome.message;
    EXPECT_EQ(outcome.rendered, c.rendered) << c.text;
  }
}

TEST_F(JsonReader, NumbersKeepTheirRepresentation) {
  const Accepted cases[] = {
      {"0", "0u"},
      {"7", "7u"},
      {"18446744073709551615", "18446744073709551615u"},
      {"18446744073709551616", "1.8446744073709552e+19d"},
      {"-1", "-1i"},
      {"-9223372036854775808", "-9223372036854775808i"},
      {"-9223372036854775809", "-9.2233720368547758e+18d"},
      // -0 keeps its sign, so it is a double.
      {"-0", "-0d"},
      {"1.5", "1.5d"},
      {"-0.0", "-0d"},
      {"1E2", "100d"},
      {"1e+2", "100d"},
      {"25e-1", "2.5d"},
      {"0.1", "0.10000000000000001d"},
      {"1.7976931348623157e308", "1.7976931348623157e+308d"},
      {"4.9406564584124654e-324", "4.9406564584124654e-324d"},
      // Below half the smallest subnormal a value rounds to zero of its sign.
      {"1e-400", "0d"},
      {"-1e-400", "-0d"},
      {"123e-10000000", "0d"},
      {"0.0000e99999999999999999999", "0d"},
  };
  for (const Accepted &c : cases) {
    Outcome outcome = read("{\"n\":"s + c.text + "}");
    EXPECT_TRUE(outcome.accepted) << c.text << ": " << outcome.message;
    EXPECT_EQ(outcome.rendered, "{\"n\":"s + c.rendered + "}") << c.text;
  }
}

TEST_F(JsonReader, StringsDecodeEveryEscape) {
  const Accepted cases[] = {
      {R"("\"\\\/\b\f\n\r\t")", R"("\x22\x5c/\x08\x0c\x0a\x0d\x09")"},
      {R"("\u0041\u00e9\u20AC")", R"("A\xc3\xa9\xe2\x82\xac")"},
      // A surrogate pair is one code point, four UTF-8 bytes.
      {R"("\uD834\uDD1E")", R"("\xf0\x9d\x84\x9e")"},
      {R"("\udbff\udfff")", R"("\xf4\x8f\xbf\xbf")"},
      {R"("\u0000")", R"("\x00")"},
      {R"("a\u0000b")", R"("a\x00b")"},
      // Bytes above 0x7F are taken as they are, without an encoding check; DEL is no control.
      {"\"\xff\xc3\x28\x7f\"", R"("\xff\xc3(\x7f")"},
      {R"("")", R"("")"},
  };
  for (const Accepted &c : cases) {
    Outcome outcome = read("{\"s\":"s + c.text + "}");
    EXPECT_TRUE(outcome.accepted) << c.text << ": " << outcome.message;
    EXPECT_EQ(outcome.rendered, "{\"s\":"s + c.rendered + "}") << c.text;
  }
}

struct Rejected {
  std::string text;
  const char *message;
};

void expect_rejections(const Rejected *begin, const Rejected *end) {
  for (const Rejected *c = begin; c != end; ++c) {
    Outcome outcome = read(c->text);
    EXPECT_FALSE(outcome.accepted) << c->text;
    EXPECT_EQ(outcome.message, c->message) << c->text;
  }
}

TEST_F(JsonReader, TheTopLevelMustBeOneObject) {
  const Rejected cases[] = {
      {"", "EOF while parsing a value at line 1 column 1"},
      {" \t\r\n \n", "EOF while parsing a value at line 3 column 1"},
      {"{} x", "trailing characters at line 1 column 4"},
      {"{}{}", "trailing characters at line 1 column 3"},
      {"{}\n\n  ,", "trailing characters at line 3 column 3"},
      {"{}\0"s, "trailing characters at line 1 column 3"},
      {"\f{}", "expected value at line 1 column 1"},
      {"  x", "expected value at line 1 column 3"},
      {"\xef\xbb\xbf{}", "expected value at line 1 column 1"},
      {"[1,2]", "invalid type: sequence, expected a map at line 1 column 1"},
      {" []", "invalid type: sequence, expected a map at line 1 column 2"},
      {"\"x\"", "invalid type: string \"x\", expected a map at line 1 column 1"},
      {R"("a\"b\n\u00e9")",
       R"(invalid type: string "a\"b\x0a\xc3\xa9", expected a map at line 1 column 1)"},
      {"5", "invalid type: integer `5`, expected a map at line 1 column 1"},
      {"-12", "invalid type: integer `-12`, expected a map at line 1 column 1"},
      {"-1.5e3", "invalid type: floating point `-1.5e3`, expected a map at line 1 column 1"},
      {"true", "invalid type: boolean `true`, expected a map at line 1 column 1"},
      {"false", "invalid type: boolean `false`, expected a map at line 1 column 1"},
      {"\nnull", "invalid type: null, expected a map at line 2 column 1"},
      // The other value is read in full first: its own errors come before the kind's.
      {"[1,]", "trailing comma at line 1 column 4"},
      {"\"abc", "EOF while parsing a string at line 1 column 5"},
      {"tru", "EOF while parsing a value at line 1 column 4"},
      {"nul!", "expected `null` at line 1 column 1"},
  };
  expect_rejections(std::begin(cases), std::end(cases));
}

TEST_F(JsonReader, LongInvalidTypeDescriptionsAreCutBeforeThePosition) {
  Outcome outcome = read("\"" + repeat("long", 100) + "\"");
  ASSERT_FALSE(outcome.accepted);
  EXPECT_EQ(outcome.message.rfind("invalid type: string \"longlong", 0), 0u) << outcome.message;
  EXPECT_NE(outcome.message.find("...\", expected a map at line 1 column 1"), std::string::npos)
      << outcome.message;
}

TEST_F(JsonReader, MalformedObjectsAreRejectedWithTheirPosition) {
  const Rejected cases[] = {
      {"{", "EOF while parsing an object at line 1 column 2"},
      {"{\"a\":1", "EOF while parsing an object at line 1 column 7"},
      {"{\"a\"", "EOF while parsing an object at line 1 column 5"},
      {"{\"a\":", "EOF while parsing a value at line 1 column 6"},
      {"{\"a\":1,", "EOF while parsing an object at line 1 column 8"},
      {"{\"a\":[1", "EOF while parsing a list at line 1 column 8"},
      {"{1:2}", "key must be a string at line 1 column 2"},
      {"{a:2}", "key must be a string at line 1 column 2"},
      {"{\"a\" 1}", "expected `:` at line 1 column 6"},
      {"{\"a\":1 \"b\":2}", "expected `,` or `}` at line 1 column 8"},
      {"{\"a\":1,}", "trailing comma at line 1 column 8"},
      {"{\n\"a\":1,\n}", "trailing comma at line 3 column 1"},
      {"{\"a\":[1 2]}", "expected `,` or `]` at line 1 column 9"},
      {"{\"a\":[1,]}", "trailing comma at line 1 column 9"},
      {"{\"a\":[,1]}", "expected value at line 1 column 7"},
      {"{,}", "key must be a string at line 1 column 2"},
      {"{\"a\":1}}", "trailing characters at line 1 column 8"},
      {"{\"a\":\"x", "EOF while parsing a string at line 1 column 8"},
      {"{\"a\":\"x\x01\"}",
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 1 column 8"},
      {"{\"a\":\"\t\"}",
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 1 column 7"},
      {"{\"a\":\"\x1f\"}",
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 1 column 7"},
      {"{\"a\":\"\0\"}"s,
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 1 column 7"},
      {"{\"a\n\":1}",
       "control character (\\u0000-\\u001F) found while parsing a string "
       "at line 1 column 4"},
      {"{\"a\":\"\\x\"}", "invalid escape at line 1 column 8"},
      {"{\"a\":\"\\", "EOF while parsing a string at line 1 column 8"},
      {"{\"a\":\"\\u12", "EOF while parsing a string at line 1 column 11"},
      {"{\"a\":\"\\u12g4\"}", "invalid hex escape at line 1 column 11"},
      {"{\"a\":\"\\uD800\"}", "lone leading surrogate in hex escape at line 1 column 7"},
      {"{\"a\":\"\\uD800\\n\"}", "lone leading surrogate in hex escape at line 1 column 7"},
      {"{\"a\":\"\\uD800\\u0041\"}", "lone leading surrogate in hex escape at line 1 column 7"},
      {"{\"a\":\"\\uDC00\"}", "lone trailing surrogate in hex escape at line 1 column 7"},
      {"{\"\\uDFAA\":0}", "lone trailing surrogate in hex escape at line 1 column 3"},
      {"{\"a\":tru}", "expected `true` at line 1 column 6"},
      {"{\"a\":nulx}", "expected `null` at line 1 column 6"},
      {"{\"a\":True}", "expected value at line 1 column 6"},
      {"{\"a\":'x'}", "expected value at line 1 column 6"},
  };
  expect_rejections(std::begin(cases), std::end(cases));
}

TEST_F(JsonReader, NumbersFollowTheStrictGrammar) {
  const Rejected cases[] = {
      {"{\"n\":01}", "invalid number at line 1 column 7"},
      {"{\"n\":-01}", "invalid number at line 1 column 8"},
      {"{\"n\":00}", "invalid number at line 1 column 7"},
      {"{\"n\":+1}", "expected value at line 1 column 6"},
      {"{\"n\":.5}", "expected value at line 1 column 6"},
      {"{\"n\":1.}", "invalid number at line 1 column 8"},
      {"{\"n\":1.e5}", "invalid number at line 1 column 8"},
      {"{\"n\":-}", "invalid number at line 1 column 7"},
      {"{\"n\":-a}", "invalid number at line 1 column 7"},
      {"{\"n\":1e}", "invalid number at line 1 column 8"},
      {"{\"n\":1e+}", "invalid number at line 1 column 9"},
      {"{\"n\":1E-x}", "invalid number at line 1 column 9"},
      {"{\"n\":1", "EOF while parsing an object at line 1 column 7"},
      {"{\"n\":1.", "EOF while parsing a value at line 1 column 8"},
      {"{\"n\":1e", "EOF while parsing a value at line 1 column 8"},
      {"{\"n\":-", "EOF while parsing a value at line 1 column 7"},
      {"{\"n\":0x1}", "expected `,` or `}` at line 1 column 7"},
      {"{\"n\":1_000}", "expected `,` or `}` at line 1 column 7"},
      // Too large for a double: an error, since JSON has no infinity to keep.
      {"{\"n\":1e400}", "number out of range at line 1 column 6"},
      {"{\"n\":-1e400}", "number out of range at line 1 column 6"},
      {"{\"n\":1.7976931348623159e308}", "number out of range at line 1 column 6"},
      {"{\"n\":0.001e312}", "number out of range at line 1 column 6"},
      {"{\"n\":" + repeat("9", 400) + "}", "number out of range at line 1 column 6"},
      {"{\"n\":1e99999999999999999999999}", "number out of range at line 1 column 6"},
  };
  expect_rejections(std::begin(cases), std::end(cases));
}

TEST_F(JsonReader, NestingBudgetAcceptsExactly127Levels) {
  for (auto nested : {nested_arrays_in_object, nested_objects}) {
    Outcome deepest = read(nested(127));
    EXPECT_TRUE(deepest.accepted) << deepest.message;
    Outcome too_deep = read(nested(128));
    EXPECT_FALSE(too_deep.accepted);
    EXPECT_EQ(too_deep.message.rfind("recursion limit exceeded at line 1 column ", 0), 0u)
        << too_deep.message;
  }
  // The 128th opening bracket is where the budget runs out: column 5 + 127.
  EXPECT_EQ(read(nested_arrays_in_object(128)).message,
            "recursion limit exceeded at line 1 column 132");
  // A top-level array counts the same way before it is found to be of the wrong kind.
  EXPECT_EQ(read(repeat("[", 127) + repeat("]", 127)).message,
            "invalid type: sequence, expected a map at line 1 column 1");
  EXPECT_EQ(read(repeat("[", 128) + repeat("]", 128)).message,
            "recursion limit exceeded at line 1 column 128");
  // Closed containers give their unit back: many siblings at depth 127 are fine.
  std::string siblings =
      "{\"k\":" + repeat("[", 125) + repeat("[],", 50) + "[]" + repeat("]", 125) + "}";
  EXPECT_TRUE(read(siblings).accepted);
}

TEST_F(JsonReader, DeepOrUnterminatedInputFailsCleanly) {
  EXPECT_EQ(read(repeat("[", 100000)).message, "recursion limit exceeded at line 1 column 128");
  EXPECT_EQ(read("{\"a\":" + repeat("{\"a\":", 100000)).message,
            "recursion limit exceeded at line 1 column 636");
  // Every proper prefix of an object is incomplete, and so rejected with nothing left behind.
  const std::string text =
      " {\"b\":[1,-2,3.5e1,\"x\\u00e9\\uD834\\uDD1E\"],\"a\":{\"n\":null,\"t\":true},\"a\":false} ";
  ASSERT_TRUE(read(text).accepted);
  for (size_t length = 0; length + 1 < text.size(); ++length) {
    Outcome outcome = read(std::string_view(text).substr(0, length));
    EXPECT_FALSE(outcome.accepted) << length;
    EXPECT_NE(outcome.message.find(" at line 1 column "), std::string::npos) << outcome.message;
  }
}

TEST_F(JsonReader, LargeObjectsAreOrderedAndDeduplicated) {
  // Keys written in descending order, then every third one again with a new value: enough
  // members to go past the linear lookup into the ordered index.
  constexpr int kKeys = 5000;
  auto key = [](int i) {
    char name[16];
    std::snprintf(name, sizeof name, "k%05d", i);
    return std::string(name);
  };
  std::string text = "{";
  for (int i = kKeys - 1; i >= 0; --i) text += "\"" + key(i) + "\":" + std::to_string(i) + ",";
  for (int i = 0; i < kKeys; i += 3) text += "\"" + key(i) + "\":-" + std::to_string(i + 1) + ",";
  text.back() = '}';

  std::string expected = "{";
  for (int i = 0; i < kKeys; ++i) {
    expected += "\"" + key(i) + "\":";
    expected += i % 3 == 0 ? "-" + std::to_string(i + 1) + "i" : std::to_string(i) + "u";
    expected += ",";
  }
  expected.back() = '}';

  Outcome outcome = read(text);
  ASSERT_TRUE(outcome.accepted) << outcome.message;
  EXPECT_EQ(outcome.rendered, expected);
}

// Keys whose FNV-1a hashes share their low bits, each then given again with a new value (in
// reverse order, every fifth one): the index that finds repeated keys must give the same map as
// for any other keys.
TEST_F(JsonReader, CollidingKeysAreOrderedAndDeduplicated) {
  const std::vector<std::string> keys = json_test::colliding_keys(9);
  ASSERT_EQ(keys.size(), 512u);
  std::map<std::string, std::string> expected_members;
  std::string text = "{";
  for (size_t i = 0; i < keys.size(); ++i) {
    text += "\"" + keys[i] + "\":" + std::to_string(i) + ",";
    expected_members[keys[i]] = std::to_string(i) + "u";
  }
  for (size_t i = keys.size(); i-- > 0;) {
    if (i % 5 != 0) continue;
    text += "\"" + keys[i] + "\":[" + std::to_string(i) + "],";
    expected_members[keys[i]] = "[" + std::to_string(i) + "u]";
  }
  text.back() = '}';
  std::string expected = "{";
  for (const auto &[key, value] : expected_members) expected += "\"" + key + "\":" + value + ",";
  expected.back() = '}';

  Outcome outcome = read(text);
  ASSERT_TRUE(outcome.accepted) << outcome.message;
  EXPECT_EQ(outcome.rendered, expected);
}

TEST_F(JsonReader, FindLooksUpKeysInTheMap) {
  const std::string text = "{\"b\":1,\"a\":[true],\"\":\"e\",\"ab\":-3}";
  JsonObject object = drovane::platform::read_json_object(
      reinterpret_cast<const uint8_t *>(text.data()), text.size());
  ASSERT_EQ(object.size(), 4u);
  ASSERT_NE(object.find("b"), nullptr);
  EXPECT_EQ(object.find("b")->as_unsigned(), 1u);
  ASSERT_NE(object.find("a"), nullptr);
  EXPECT_TRUE(object.find("a")->as_array()[0].as_boolean());
  ASSERT_NE(object.find(""), nullptr);
  EXPECT_EQ(object.find("")->as_string().size(), 1u);
  ASSERT_NE(object.find("ab"), nullptr);
  EXPECT_EQ(object.find("ab")->as_signed(), -3);
  EXPECT_EQ(object.find("c"), nullptr);
  EXPECT_EQ(object.find("abc"), nullptr);
}

TEST_F(JsonReader, MovedValuesReleaseTheirStorageOnce) {
  const std::string text = "{\"a\":[\"x\",{\"y\":[1]}]}";
  JsonObject object = drovane::platform::read_json_object(
      reinterpret_cast<const uint8_t *>(text.data()), text.size());
  const uint64_t blocks = heap::stats().outstanding_blocks;
  EXPECT_GT(blocks, 0u);
  JsonObject moved(std::move(object));
  EXPECT_TRUE(object.empty());
  JsonObject assigned;
  assigned = std::move(moved);
  EXPECT_EQ(heap::stats().outstanding_blocks, blocks);
  EXPECT_EQ(json_test::render_object(assigned), "{\"a\":[\"x\",{\"y\":[1u]}]}");
  assigned = JsonObject();
  EXPECT_EQ(heap::stats().outstanding_blocks, 0u);
}

// Every allocation of a read that exercises all of the reader's storage (strings with and
// without escapes, arrays, objects sorted and unsorted, a replaced value, the ordered index of a
// large object, scratch stacks that grow) fails once in turn: each failure unwinds with nothing
// left on the heap, and the read with no failure succeeds.
TEST_F(JsonReader, AFailedAllocationAtAnyPointLeavesNothingBehind) {
  std::string text = "{\"z\":[1,\"two\",[3,[4]],{\"q\":\"\\u00e9\",\"p\":[]}],\"y\":\"plain\",";
  for (int i = 20; i >= 0; --i)
    text += "\"m" + std::to_string(i) + "\":[" + std::to_string(i) + "],";
  text += "\"z\":{\"replaced\":true}}";

  uint64_t failures = 0;
  for (uint64_t k = 1;; ++k) {
    heap::fail_request(k);
    bool failed = false;
    try {
      JsonObject object = drovane::platform::read_json_object(
          reinterpret_cast<const uint8_t *>(text.data()), text.size());
      EXPECT_EQ(object.size(), 23u);
    } catch (const std::bad_alloc &) {
      failed = true;
    }
    EXPECT_EQ(heap::stats().outstanding_blocks, 0u) << "after failing request " << k;
    if (!failed) break;
    ++failures;
  }
  heap::fail_request(0);
  EXPECT_GT(failures, 20u);
}

}  // namespace
