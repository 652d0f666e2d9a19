// Helpers of the JSON reader tests: exact-length reads, rendering and list-size checks.
#include "tests/json/json_test_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "host/heap/orvel_host_heap.h"
#include "platform/failure.h"
#include "platform/json_reader.h"

namespace json_test {

using drovane::platform::JsonBytes;
using drovane::platform::JsonMember;
using drovane::platform::JsonObject;
using drovane::platform::JsonValue;

namespace {

// A raw backslash or quote in the value is escaped like an unprintable byte (a backslash comes out
// as \x5c), so the four characters \x0a in the output can only stand for the byte 0x0a.
void render_bytes(const JsonBytes &bytes, std::string &out) {
  out += '"';
  for (uint8_t byte : bytes) {
    if (byte >= 0x20 && byte < 0x7F && byte != '"' && byte != '\\') {
      out += static_cast<char>(byte);
    } else {
      // An escape takes four characters and the terminator.
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      out += escaped;
    }
  }
  out += '"';
}

// Declared ahead because render_members and render_value call each other for nested objects.
void render_value(const JsonValue &value, std::string &out);

// Members come out in stored order, so a test comparing the text also pins that order.
void render_members(const JsonObject &object, std::string &out) {
  out += '{';
  for (uint64_t i = 0; i < object.size(); ++i) {
    if (i > 0) out += ',';
    render_bytes(object[i].key, out);
    out += ':';
    render_value(object[i].value, out);
  }
  out += '}';
}

void render_value(const JsonValue &value, std::string &out) {
  // Wide enough for the longest number: a %.17g double takes up to 24 characters, such as
  // -1.2345678901234567e-308, plus the tag and the terminator.
  char number[40];
  switch (value.kind()) {
    case JsonValue::Kind::kNull:
      out += "null";
      break;
    case JsonValue::Kind::kBoolean:
      out += value.as_boolean() ? "true" : "false";
      break;
    case JsonValue::Kind::kUnsigned:
      std::snprintf(number, sizeof number, "%lluu",
                    static_cast<unsigned long long>(value.as_unsigned()));
      out += number;
      break;
    case JsonValue::Kind::kSigned:
      std::snprintf(number, sizeof number, "%lldi", static_cast<long long>(value.as_signed()));
      out += number;
      break;
    // %.17g drops trailing zeros, so 5.0 prints as 5d; only the tag sets it apart from 5u and 5i.
    case JsonValue::Kind::kDouble:
      std::snprintf(number, sizeof number, "%.17gd", value.as_double());
      out += number;
      break;
    case JsonValue::Kind::kString:
      render_bytes(value.as_string(), out);
      break;
    case JsonValue::Kind::kArray: {
      out += '[';
      const auto &items = value.as_array();
      for (uint64_t i = 0; i < items.size(); ++i) {
        if (i > 0) out += ',';
        render_value(items[i], out);
      }
      out += ']';
      break;
    }
    case JsonValue::Kind::kObject:
      render_members(value.as_object(), out);
      break;
  }
}

// Counts the list's own storage only; whatever its elements own is added by the callers. A
// capacity mismatch is reported without ending the count.
template <class T>
int64_t list_bytes(const drovane::platform::HeapVector<T> &list) {
  EXPECT_EQ(list.capacity(), list.size()) << "a list of the map is not of exact size";
  return static_cast<int64_t>(list.capacity() * sizeof(T));
}

// Leaves out the JsonValue itself, which lies in its parent's storage. An array [1,"ab"] gives two
// JsonValue slots plus the string's list, and numbers, booleans and null add nothing.
int64_t value_bytes(const JsonValue &value) {
  switch (value.kind()) {
    case JsonValue::Kind::kString:
      return list_bytes(value.as_string());
    case JsonValue::Kind::kArray: {
      int64_t bytes = list_bytes(value.as_array());
      for (const JsonValue &item : value.as_array()) bytes += value_bytes(item);
      return bytes;
    }
    case JsonValue::Kind::kObject:
      return held_bytes(value.as_object());
    default:
      return 0;
  }
}

}  // namespace

std::string render_object(const JsonObject &object) {
  std::string out;
  render_members(object, out);
  return out;
}

int64_t held_bytes(const JsonObject &object) {
  // For {"a":[1,2]} the sum is one JsonMember, the one-byte key and two JsonValue slots.
  int64_t bytes = static_cast<int64_t>(object.size() * sizeof(JsonMember));
  for (const JsonMember &member : object) {
    bytes += list_bytes(member.key) + value_bytes(member.value);
  }
  return bytes;
}

Outcome read(std::string_view text) {
  std::unique_ptr<uint8_t[]> copy(new uint8_t[text.size() == 0 ? 1 : text.size()]);
  // The view of an empty text may hold a null pointer, which memcpy must not be given.
  if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
  // An empty text is passed without an address, as a host with no bytes would.
  const uint8_t *bytes = text.empty() ? nullptr : copy.get();
  namespace heap = orvel::host_heap;
  // Taken after the copy is allocated, and the copy outlives the last snapshot, so it cannot show
  // up as a difference.
  const heap::Stats before = heap::stats();
  Outcome outcome;
  try {
    // Scoped to the try block so that the map is destroyed before the final snapshot.
    JsonObject object = drovane::platform::read_json_object(bytes, text.size());
    outcome.accepted = true;
    outcome.rendered = render_object(object);
    // Once the reader has returned, the heap holds exactly the map's lists: its scratch
    // storage is gone and every list has its exact size.
    EXPECT_EQ(heap::stats().outstanding_bytes - before.outstanding_bytes, held_bytes(object))
        << "for " << outcome.rendered;
  } catch (const drovane::platform::Failure &failure) {
    // Here `accepted` is still false and `rendered` empty.
    outcome.message = failure.message();
  }
  // Reached by accepted and rejected texts alike, so a read that fails halfway must also have
  // released what it had built.
  const heap::Stats after = heap::stats();
  EXPECT_EQ(after.outstanding_blocks, before.outstanding_blocks) << "storage left after a read";
  EXPECT_EQ(after.outstanding_bytes, before.outstanding_bytes);
  EXPECT_EQ(after.violations, 0u) << heap::first_violation();
  return outcome;
}

}  // namespace json_test
