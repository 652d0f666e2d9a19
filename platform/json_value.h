// JSON values as the plug-in holds them: null, boolean, number, string, array and object, with
// every byte of their storage on the host's heap in lists of exact size.
#pragma once

#include <cassert>
#include <cstdint>

#include "platform/heap_vector.h"

namespace drovane::platform {

class JsonValue;
struct JsonMember;

// The bytes of a JSON string after its escapes are decoded (UTF-8 as the text gave it).
using JsonBytes = HeapVector<uint8_t>;

// Byte-wise order of two strings: the first differing byte decides, and a proper prefix comes
// first. This is the order of an object's keys.
int compare_json_bytes(const uint8_t *a, uint64_t a_length, const uint8_t *b, uint64_t b_length);

// An ordered map of keys to values: keys unique and in ascending byte-wise order. Built by the
// reader from members already sorted and deduplicated; read-only afterwards.
class JsonObject {
 public:
  JsonObject() = default;
  // Takes members whose keys are unique and ascending (checked in debug builds).
  explicit JsonObject(HeapVector<JsonMember> &&members);
  JsonObject(JsonObject &&other) noexcept;
  JsonObject &operator=(JsonObject &&other) noexcept;
  JsonObject(const JsonObject &) = delete;
  JsonObject &operator=(const JsonObject &) = delete;
  ~JsonObject();

  uint64_t size() const { return members_.size(); }
  bool empty() const { return members_.empty(); }
  const JsonMember &operator[](uint64_t i) const { return members_[i]; }
  const JsonMember *begin() const { return members_.begin(); }
  const JsonMember *end() const { return members_.end(); }

  // The value under `key`, or null when there is none (binary search).
  const JsonValue *find(const uint8_t *key, uint64_t key_length) const;
  const JsonValue *find(const char *key) const;

 private:
  HeapVector<JsonMember> members_;
};

// One JSON value. Numbers keep the form the reader gave them: an integer without fraction or
// exponent that fits is kUnsigned (non-negative) or kSigned (negative); every other number is a
// kDouble. Move-only; the moved-from value is null.
class JsonValue {
 public:
  enum class Kind : uint8_t {
    kNull,
    kBoolean,
    kUnsigned,
    kSigned,
    kDouble,
    kString,
    kArray,
    kObject
  };

  JsonValue() noexcept : kind_(Kind::kNull), unsigned_(0) {}
  static JsonValue boolean(bool value);
  static JsonValue unsigned_number(uint64_t value);
  static JsonValue signed_number(int64_t value);
  static JsonValue double_number(double value);
  static JsonValue string(JsonBytes &&bytes);
  static JsonValue array(HeapVector<JsonValue> &&items);
  static JsonValue object(JsonObject &&object);

  JsonValue(JsonValue &&other) noexcept;
  JsonValue &operator=(JsonValue &&other) noexcept;
  JsonValue(const JsonValue &) = delete;
  JsonValue &operator=(const JsonValue &) = delete;
  ~JsonValue() { destroy(); }

  Kind kind() const { return kind_; }
  bool is_null() const { return kind_ == Kind::kNull; }

  bool as_boolean() const {
    assert(kind_ == Kind::kBoolean);
    return boolean_;
  }
  uint64_t as_unsigned() const {
    assert(kind_ == Kind::kUnsigned);
    return unsigned_;
  }
  int64_t as_signed() const {
    assert(kind_ == Kind::kSigned);
    return signed_;
  }
  double as_double() const {
    assert(kind_ == Kind::kDouble);
    return double_;
  }
  const JsonBytes &as_string() const {
    assert(kind_ == Kind::kString);
    return string_;
  }
  const HeapVector<JsonValue> &as_array() const {
    assert(kind_ == Kind::kArray);
    return array_;
  }
  const JsonObject &as_object() const {
    assert(kind_ == Kind::kObject);
    return object_;
  }

 private:
  explicit JsonValue(Kind kind) noexcept : kind_(kind), unsigned_(0) {}
  // Ends the lifetime of the active member (releasing its storage) and leaves the value null.
  void destroy() noexcept;
  void take_from(JsonValue &other) noexcept;

  Kind kind_;
  union {
    bool boolean_;
    uint64_t unsigned_;
    int64_t signed_;
    double double_;
    JsonBytes string_;
    HeapVector<JsonValue> array_;
    JsonObject object_;
  };
};

// One entry of an object.
struct JsonMember {
  JsonBytes key;
  JsonValue value;
};

}  // namespace drovane::platform
