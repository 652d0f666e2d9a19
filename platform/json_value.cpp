// Construction, moving and release of JSON values, and key lookup in objects.
#include "platform/json_value.h"

#include <cstring>
#include <new>
#include <utility>

namespace drovane::platform {

// Implements the lifetime of a tagged union whose string, array and object payloads own storage,
// together with key lookup in sorted objects. The factories for those payloads start from a null
// value, construct the payload in place and set the tag last. Moves go through take_from, which
// needs a null destination and leaves the source null by way of destroy. One byte-wise comparison
// serves both the debug check of key order and the binary search, so the two agree on what sorted
// means.
int compare_json_bytes(const uint8_t *a, uint64_t a_length, const uint8_t *b, uint64_t b_length) {
  uint64_t common = a_length < b_length ? a_length : b_length;
  // memcmp requires valid pointers even for a length of zero, so an empty string skips it and is
  // ordered by length alone.
  if (common > 0) {
    int order = std::memcmp(a, b, common);
    if (order != 0) return order;
  }
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

JsonObject::JsonObject(HeapVector<JsonMember> &&members) : members_(std::move(members)) {
#ifndef NDEBUG
  // Starting at 1 leaves empty and single-member objects unchecked. The strict comparison rejects
  // duplicate keys as well as misplaced ones.
  for (uint64_t i = 1; i < members_.size(); ++i)
    assert(compare_json_bytes(members_[i - 1].key.data(), members_[i - 1].key.size(),
                              members_[i].key.data(), members_[i].key.size()) < 0);
#endif
}

JsonObject::JsonObject(JsonObject &&other) noexcept : members_(std::move(other.members_)) {}

JsonObject &JsonObject::operator=(JsonObject &&other) noexcept {
  members_ = std::move(other.members_);
  return *this;
}

JsonObject::~JsonObject() = default;

const JsonValue *JsonObject::find(const uint8_t *key, uint64_t key_length) const {
  uint64_t low = 0;
  uint64_t high = members_.size();
  while (low < high) {
    // Halving the difference avoids overflow in low + high. With three members the first probe is
    // 1; if its key is smaller, low becomes 2 and member 2 is probed next.
    uint64_t middle = low + (high - low) / 2;
    const JsonBytes &probe = members_[middle].key;
    int order = compare_json_bytes(probe.data(), probe.size(), key, key_length);
    if (order == 0) return &members_[middle].value;
    if (order < 0)
      low = middle + 1;
    else
      high = middle;
  }
  return nullptr;
}

const JsonValue *JsonObject::find(const char *key) const {
  return find(reinterpret_cast<const uint8_t *>(key), std::strlen(key));
}

JsonValue JsonValue::boolean(bool value) {
  JsonValue result(Kind::kBoolean);
  result.boolean_ = value;
  return result;
}

JsonValue JsonValue::unsigned_number(uint64_t value) {
  JsonValue result(Kind::kUnsigned);
  result.unsigned_ = value;
  return result;
}

JsonValue JsonValue::signed_number(int64_t value) {
  JsonValue result(Kind::kSigned);
  result.signed_ = value;
  return result;
}

JsonValue JsonValue::double_number(double value) {
  JsonValue result(Kind::kDouble);
  result.double_ = value;
  return result;
}

JsonValue JsonValue::string(JsonBytes &&bytes) {
  // The null value holds no payload that needs a destructor, so the string can be constructed over
  // it.
  JsonValue result;
  ::new (static_cast<void *>(&result.string_)) JsonBytes(std::move(bytes));
  result.kind_ = Kind::kString;
  return result;
}

JsonValue JsonValue::array(HeapVector<JsonValue> &&items) {
  JsonValue result;
  ::new (static_cast<void *>(&result.array_)) HeapVector<JsonValue>(std::move(items));
  result.kind_ = Kind::kArray;
  return result;
}

JsonValue JsonValue::object(JsonObject &&object) {
  JsonValue result;
  ::new (static_cast<void *>(&result.object_)) JsonObject(std::move(object));
  result.kind_ = Kind::kObject;
  return result;
}

JsonValue::JsonValue(JsonValue &&other) noexcept : kind_(Kind::kNull), unsigned_(0) {
  take_from(other);
}

JsonValue &JsonValue::operator=(JsonValue &&other) noexcept {
  // On self-assignment, destroy would release the payload before it could be taken.
  if (this != &other) {
    destroy();
    take_from(other);
  }
  return *this;
}

void JsonValue::take_from(JsonValue &other) noexcept {
  // The payload is overwritten without being destroyed, so a destination that still owned storage
  // would leak it.
  assert(kind_ == Kind::kNull);
  switch (other.kind_) {
    case Kind::kNull:
      return;
    case Kind::kBoolean:
      boolean_ = other.boolean_;
      break;
    case Kind::kUnsigned:
      unsigned_ = other.unsigned_;
      break;
    case Kind::kSigned:
      signed_ = other.signed_;
      break;
    case Kind::kDouble:
      double_ = other.double_;
      break;
    case Kind::kString:
      ::new (static_cast<void *>(&string_)) JsonBytes(std::move(other.string_));
      break;
    case Kind::kArray:
      ::new (static_cast<void *>(&array_)) HeapVector<JsonValue>(std::move(other.array_));
      break;
    case Kind::kObject:
      ::new (static_cast<void *>(&object_)) JsonObject(std::move(other.object_));
      break;
  }
  kind_ = other.kind_;
  // A moved-from payload is still a live object, so its destructor must run before the source
  // becomes null.
  other.destroy();
}

void JsonValue::destroy() noexcept {
  switch (kind_) {
    case Kind::kString:
      string_.~JsonBytes();
      break;
    case Kind::kArray:
      array_.~HeapVector<JsonValue>();
      break;
    case Kind::kObject:
      object_.~JsonObject();
      break;
    default:
      break;
  }
  // Resetting the tag makes a repeated call harmless, as when a moved-from value is later
  // destructed.
  kind_ = Kind::kNull;
  unsigned_ = 0;
}

}  // namespace drovane::platform
