// The strict JSON reader: recursive descent over the text's bytes with a nesting budget, values
// built on scratch stacks and moved into lists of exact size when their container closes.
#include "platform/json_reader.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include "platform/failure.h"
#include "platform/heap_vector.h"
#include "platform/json_key_index.h"

namespace drovane::platform {

namespace {

// The outer object takes the first unit and every nested array or object one more; reaching
// zero is an error, so at most 127 levels of containers are read. The recursion of the reader
// is bounded by this budget, whatever the text.
constexpr uint32_t kNestingBudget = 128;

// Objects up to this many members find a repeated key by a linear scan; larger ones build an
// ordered index of their keys, so that reading n members takes O(n log n) key comparisons
// whatever the keys.
constexpr uint64_t kLinearLookupLimit = 16;

// Longest rendering of a value in an invalid-type message, so that the position always fits.
constexpr uint64_t kDescriptionLimit = 96;

bool is_whitespace(uint8_t byte) {
  return byte == ' ' || byte == '\t' || byte == '\n' || byte == '\r';
}

bool is_digit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

int hex_digit_value(uint8_t byte) {
  if (byte >= '0' && byte <= '9') return byte - '0';
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  return -1;
}

// UTF-8 form of a Unicode scalar value (surrogates never reach here); returns its length.
uint64_t encode_utf8(uint32_t code_point, uint8_t *out) {
  assert(code_point <= 0x10FFFF && (code_point < 0xD800 || code_point > 0xDFFF));
  if (code_point < 0x80) {
    out[0] = static_cast<uint8_t>(code_point);
    return 1;
  }
  if (code_point < 0x800) {
    out[0] = static_cast<uint8_t>(0xC0 | (code_point >> 6));
    out[1] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 2;
  }
  if (code_point < 0x10000) {
    out[0] = static_cast<uint8_t>(0xE0 | (code_point >> 12));
    out[1] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
    out[2] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
    return 3;
  }
  out[0] = static_cast<uint8_t>(0xF0 | (code_point >> 18));
  out[1] = static_cast<uint8_t>(0x80 | ((code_point >> 12) & 0x3F));
  out[2] = static_cast<uint8_t>(0x80 | ((code_point >> 6) & 0x3F));
  out[3] = static_cast<uint8_t>(0x80 | (code_point & 0x3F));
  return 4;
}

bool same_bytes(const JsonBytes &a, const JsonBytes &b) {
  return compare_json_bytes(a.data(), a.size(), b.data(), b.size()) == 0;
}

// Appends `text` to the message being built in `out`, keeping it terminated and within `limit`.
void append_text(char *out, uint64_t &used, uint64_t limit, const char *text) {
  while (*text != '\0' && used + 1 < limit) out[used++] = *text++;
  out[used] = '\0';
}

// Appends bytes as printable ASCII: quotes, backslashes and every byte outside 0x20-0x7E are
// escaped, and a long text is cut with "...".
void append_escaped(char *out, uint64_t &used, uint64_t limit, const uint8_t *bytes,
                    uint64_t length) {
  for (uint64_t i = 0; i < length; ++i) {
    if (used + 8 >= limit) {
      append_text(out, used, limit, "...");
      return;
    }
    uint8_t byte = bytes[i];
    if (byte == '"' || byte == '\\') {
      out[used++] = '\\';
      out[used++] = static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      out[used++] = static_cast<char>(byte);
    } else {
      used += static_cast<uint64_t>(std::snprintf(out + used, limit - used, "\\x%02x", byte));
    }
  }
  out[used] = '\0';
}

class Reader {
 public:
  Reader(const uint8_t *bytes, uint64_t length) : bytes_(bytes), length_(length) {}

  // The whole text: whitespace, one object, whitespace.
  JsonObject read_document() {
    skip_whitespace();
    if (at_end()) fail_at(position_, "EOF while parsing a value");
    if (peek() != '{') {
      // Another kind of value is read in full first, so that its own errors take precedence
      // and the message can name what was found.
      uint64_t start = position_;
      JsonValue found = read_value();
      fail_invalid_type(start, found);
    }
    JsonObject object = read_object();
    skip_whitespace();
    if (!at_end()) fail_at(position_, "trailing characters");
    return object;
  }

  // The stacks of unfinished arrays and objects; empty after a successful read.
  void release_scratch() {
    assert(items_.empty() && members_.empty());
    items_.release();
    members_.release();
  }

 private:
  bool at_end() const { return position_ == length_; }
  uint8_t peek() const {
    assert(position_ < length_);
    return bytes_[position_];
  }

  void skip_whitespace() {
    while (position_ < length_ && is_whitespace(bytes_[position_])) ++position_;
  }

  // Raises `message` with the 1-based line and column of the byte at `offset` (or of the place
  // just past the last byte when the text ended). Lines end at line feeds; columns count bytes.
  [[noreturn]] void fail_at(uint64_t offset, const char *message) const {
    assert(offset <= length_);
    uint64_t line = 1;
    uint64_t line_start = 0;
    for (uint64_t i = 0; i < offset; ++i) {
      if (bytes_[i] == '\n') {
        ++line;
        line_start = i + 1;
      }
    }
    raise_failure("%s at line %lu column %lu", message, static_cast<unsigned long>(line),
                  static_cast<unsigned long>(offset - line_start + 1));
  }

  // The top level held a value of another kind than an object: name it in the message.
  [[noreturn]] void fail_invalid_type(uint64_t start, const JsonValue &found) const {
    char message[Failure::kMessageCapacity];
    uint64_t used = 0;
    const uint64_t limit = kDescriptionLimit;
    append_text(message, used, limit, "invalid type: ");
    switch (found.kind()) {
      case JsonValue::Kind::kNull:
        append_text(message, used, limit, "null");
        break;
      case JsonValue::Kind::kBoolean:
        append_text(message, used, limit,
                    found.as_boolean() ? "boolean `true`" : "boolean `false`");
        break;
      case JsonValue::Kind::kUnsigned:
      case JsonValue::Kind::kSigned:
      case JsonValue::Kind::kDouble: {
        // A number is shown as written; the reader stopped right after it.
        append_text(message, used, limit,
                    found.kind() == JsonValue::Kind::kDouble ? "floating point `" : "integer `");
        append_escaped(message, used, limit - 1, bytes_ + start, position_ - start);
        append_text(message, used, limit, "`");
        break;
      }
      case JsonValue::Kind::kString:
        append_text(message, used, limit, "string \"");
        append_escaped(message, used, limit - 1, found.as_string().data(),
                       found.as_string().size());
        append_text(message, used, limit, "\"");
        break;
      case JsonValue::Kind::kArray:
        append_text(message, used, limit, "sequence");
        break;
      case JsonValue::Kind::kObject:
        assert(false && "an object is the expected kind");
        break;
    }
    append_text(message, used, sizeof message, ", expected a map");
    fail_at(start, message);
  }

  // Any value, at the current position (whitespace already skipped).
  JsonValue read_value() {
    if (at_end()) fail_at(position_, "EOF while parsing a value");
    switch (peek()) {
      case 'n':
        expect_literal("null");
        return JsonValue();
      case 't':
        expect_literal("true");
        return JsonValue::boolean(true);
      case 'f':
        expect_literal("false");
        return JsonValue::boolean(false);
      case '"':
        return JsonValue::string(read_string());
      case '[':
        return read_array();
      case '{':
        return JsonValue::object(read_object());
      default:
        if (peek() == '-' || is_digit(peek())) return read_number();
        fail_at(position_, "expected value");
    }
  }

  void expect_literal(const char *word) {
    uint64_t start = position_;
    for (const char *expected = word; *expected != '\0'; ++expected) {
      if (at_end()) fail_at(position_, "EOF while parsing a value");
      if (peek() != static_cast<uint8_t>(*expected)) {
        char message[32];
        std::snprintf(message, sizeof message, "expected `%s`", word);
        fail_at(start, message);
      }
      ++position_;
    }
  }

  // Takes one unit of the nesting budget for the container opening at the current position.
  void enter_container() {
    assert(budget_ > 0);
    if (--budget_ == 0) fail_at(position_, "recursion limit exceeded");
    ++position_;
  }
  void leave_container() {
    ++budget_;
    assert(budget_ <= kNestingBudget);
  }

  // After an element of an array or object: consumes the `,` before the next element, or the
  // closing byte `close` and then answers true. A `,` right before the closing byte is an error.
  bool at_close(uint8_t close, const char *eof_message, const char *expected_message) {
    skip_whitespace();
    if (at_end()) fail_at(position_, eof_message);
    uint8_t byte = peek();
    if (byte == close) {
      ++position_;
      return true;
    }
    if (byte != ',') fail_at(position_, expected_message);
    ++position_;
    skip_whitespace();
    if (!at_end() && peek() == close) fail_at(position_, "trailing comma");
    return false;
  }

  JsonValue read_array() {
    assert(peek() == '[');
    enter_container();
    uint64_t base = items_.size();
    skip_whitespace();
    if (!at_end() && peek() == ']') {
      ++position_;
      leave_container();
      return JsonValue::array(HeapVector<JsonValue>());
    }
    for (;;) {
      items_.push_back(read_value());
      if (at_close(']', "EOF while parsing a list", "expected `,` or `]`")) break;
    }
    // The finished elements move from the scratch stack into a list of their exact count.
    uint64_t count = items_.size() - base;
    HeapVector<JsonValue> list;
    list.reserve(count);
    for (uint64_t i = 0; i < count; ++i) list.emplace_back(std::move(items_[base + i]));
    while (items_.size() > base) items_.pop_back();
    leave_container();
    return JsonValue::array(std::move(list));
  }

  JsonObject read_object() {
    assert(peek() == '{');
    enter_container();
    uint64_t base = members_.size();
    JsonKeyIndex index;  // of this object's keys, once it is large
    skip_whitespace();
    if (!at_end() && peek() == '}') {
      ++position_;
      leave_container();
      return JsonObject();
    }
    for (;;) {
      if (at_end()) fail_at(position_, "EOF while parsing an object");
      if (peek() != '"') fail_at(position_, "key must be a string");
      JsonBytes key = read_string();
      skip_whitespace();
      if (at_end()) fail_at(position_, "EOF while parsing an object");
      if (peek() != ':') fail_at(position_, "expected `:`");
      ++position_;
      skip_whitespace();
      JsonValue value = read_value();
      insert_member(base, index, std::move(key), std::move(value));
      if (at_close('}', "EOF while parsing an object", "expected `,` or `}`")) break;
    }
    JsonObject object = collect_members(base, index);
    index.release();
    leave_container();
    return object;
  }

  // Adds a member to the object whose members start at `base` on the scratch stack. A key that
  // is already there keeps its place and takes the new value; the earlier value is released now.
  void insert_member(uint64_t base, JsonKeyIndex &index, JsonBytes &&key, JsonValue &&value) {
    uint64_t count = members_.size() - base;
    if (count < kLinearLookupLimit) {
      for (uint64_t i = base; i < members_.size(); ++i) {
        if (same_bytes(members_[i].key, key)) {
          members_[i].value = std::move(value);
          return;
        }
      }
    } else {
      const JsonMember *members = members_.data() + base;
      // The members read by linear lookup enter the index first; their keys are unique.
      for (uint64_t i = index.size(); i < count; ++i) {
        uint64_t found = index.find_or_add(members, i, members[i].key);
        assert(found == JsonKeyIndex::kAdded);
        (void)found;
      }
      uint64_t found = index.find_or_add(members, count, key);
      if (found != JsonKeyIndex::kAdded) {
        members_[base + found].value = std::move(value);
        return;
      }
    }
    members_.emplace_back(JsonMember{std::move(key), std::move(value)});
  }

  // Moves the object's members off the scratch stack into a list of their exact count, in
  // ascending order of their keys: the order of the index when there is one.
  JsonObject collect_members(uint64_t base, const JsonKeyIndex &index) {
    uint64_t count = members_.size() - base;
    HeapVector<JsonMember> sorted;
    sorted.reserve(count);
    if (!index.empty()) {
      assert(index.size() == count);
      index.visit_in_order([&](uint64_t i) { sorted.emplace_back(std::move(members_[base + i])); });
      while (members_.size() > base) members_.pop_back();
      return JsonObject(std::move(sorted));
    }
    bool ascending = true;
    for (uint64_t i = base + 1; i < members_.size() && ascending; ++i) {
      const JsonBytes &a = members_[i - 1].key;
      const JsonBytes &b = members_[i].key;
      ascending = compare_json_bytes(a.data(), a.size(), b.data(), b.size()) < 0;
    }
    if (ascending) {
      for (uint64_t i = 0; i < count; ++i) sorted.emplace_back(std::move(members_[base + i]));
    } else {
      HeapVector<uint64_t> order;
      order.reserve(count);
      for (uint64_t i = 0; i < count; ++i) order.push_back_reserved(base + i);
      std::sort(order.begin(), order.end(), [this](uint64_t a, uint64_t b) {
        const JsonBytes &x = members_[a].key;
        const JsonBytes &y = members_[b].key;
        return compare_json_bytes(x.data(), x.size(), y.data(), y.size()) < 0;
      });
      for (uint64_t i = 0; i < count; ++i) sorted.emplace_back(std::move(members_[order[i]]));
    }
    while (members_.size() > base) members_.pop_back();
    return JsonObject(std::move(sorted));
  }

  // A string at the current position (its opening quote). The first pass checks it and counts
  // its decoded bytes; the second fills a list of exactly that size.
  JsonBytes read_string() {
    assert(peek() == '"');
    uint64_t start = ++position_;
    uint64_t decoded_length = 0;
    bool escaped = false;
    for (;;) {
      if (at_end()) fail_at(position_, "EOF while parsing a string");
      uint8_t byte = peek();
      if (byte == '"') break;
      if (byte < 0x20)
        fail_at(position_, "control character (\\u0000-\\u001F) found while parsing a string");
      if (byte == '\\') {
        uint8_t ignored[4];
        decoded_length += read_escape(position_, ignored);
        escaped = true;
      } else {
        ++position_;
        ++decoded_length;
      }
    }
    uint64_t end = position_++;
    JsonBytes bytes;
    if (decoded_length == 0) return bytes;
    bytes.reserve(decoded_length);
    if (!escaped) {
      for (uint64_t i = start; i < end; ++i) bytes.push_back_reserved(bytes_[i]);
      return bytes;
    }
    for (uint64_t at = start; at < end;) {
      if (bytes_[at] != '\\') {
        bytes.push_back_reserved(bytes_[at++]);
        continue;
      }
      uint8_t decoded[4];
      uint64_t length = read_escape(at, decoded);
      for (uint64_t i = 0; i < length; ++i) bytes.push_back_reserved(decoded[i]);
    }
    assert(bytes.size() == decoded_length);
    return bytes;
  }

  // Decodes the escape starting at the backslash at `at` into `out`, advancing `at` past it;
  // returns the number of bytes written. A surrogate pair becomes one 4-byte UTF-8 sequence.
  uint64_t read_escape(uint64_t &at, uint8_t out[4]) const {
    assert(bytes_[at] == '\\');
    uint64_t escape_start = at++;
    if (at == length_) fail_at(at, "EOF while parsing a string");
    uint8_t kind = bytes_[at++];
    switch (kind) {
      case '"':
        out[0] = '"';
        return 1;
      case '\\':
        out[0] = '\\';
        return 1;
      case '/':
        out[0] = '/';
        return 1;
      case 'b':
        out[0] = 0x08;
        return 1;
      case 'f':
        out[0] = 0x0C;
        return 1;
      case 'n':
        out[0] = '\n';
        return 1;
      case 'r':
        out[0] = '\r';
        return 1;
      case 't':
        out[0] = '\t';
        return 1;
      case 'u':
        break;
      default:
        fail_at(at - 1, "invalid escape");
    }
    uint32_t unit = read_hex_unit(at);
    if (unit >= 0xDC00 && unit <= 0xDFFF)
      fail_at(escape_start, "lone trailing surrogate in hex escape");
    if (unit < 0xD800 || unit > 0xDBFF) return encode_utf8(unit, out);
    // A leading surrogate must be followed at once by an escaped trailing one.
    if (at + 2 > length_) fail_at(length_, "EOF while parsing a string");
    if (bytes_[at] != '\\' || bytes_[at + 1] != 'u')
      fail_at(escape_start, "lone leading surrogate in hex escape");
    at += 2;
    uint32_t trailing = read_hex_unit(at);
    if (trailing < 0xDC00 || trailing > 0xDFFF)
      fail_at(escape_start, "lone leading surrogate in hex escape");
    uint32_t code_point = 0x10000 + ((unit - 0xD800) << 10) + (trailing - 0xDC00);
    return encode_utf8(code_point, out);
  }

  // Four hex digits at `at`, advancing past them.
  uint32_t read_hex_unit(uint64_t &at) const {
    uint32_t unit = 0;
    for (int i = 0; i < 4; ++i) {
      if (at == length_) fail_at(at, "EOF while parsing a string");
      int digit = hex_digit_value(bytes_[at]);
      if (digit < 0) fail_at(at, "invalid hex escape");
      unit = unit * 16 + static_cast<uint32_t>(digit);
      ++at;
    }
    return unit;
  }

  // Consumes a run of decimal digits; returns how many there were.
  uint64_t skip_digits() {
    uint64_t start = position_;
    while (!at_end() && is_digit(peek())) ++position_;
    return position_ - start;
  }

  // The digits that must follow a '.', an 'e' or its sign.
  void require_digits() {
    if (at_end()) fail_at(position_, "EOF while parsing a value");
    if (!is_digit(peek())) fail_at(position_, "invalid number");
    skip_digits();
  }

  // A number: -? (0 | [1-9][0-9]*) (. [0-9]+)? ([eE] [+-]? [0-9]+)?
  JsonValue read_number() {
    uint64_t start = position_;
    bool negative = peek() == '-';
    if (negative) ++position_;
    if (at_end()) fail_at(position_, "EOF while parsing a value");
    if (peek() == '0') {
      ++position_;
      if (!at_end() && is_digit(peek())) fail_at(position_, "invalid number");
    } else if (is_digit(peek())) {
      skip_digits();
    } else {
      fail_at(position_, "invalid number");
    }
    uint64_t integer_end = position_;
    bool integral = true;
    if (!at_end() && peek() == '.') {
      ++position_;
      require_digits();
      integral = false;
    }
    if (!at_end() && (peek() == 'e' || peek() == 'E')) {
      ++position_;
      if (!at_end() && (peek() == '+' || peek() == '-')) ++position_;
      require_digits();
      integral = false;
    }
    if (integral) {
      uint64_t magnitude = 0;
      bool fits = true;
      for (uint64_t i = start + (negative ? 1 : 0); i < integer_end && fits; ++i) {
        fits = !__builtin_mul_overflow(magnitude, 10, &magnitude) &&
               !__builtin_add_overflow(magnitude, bytes_[i] - '0', &magnitude);
      }
      if (fits && !negative) return JsonValue::unsigned_number(magnitude);
      // -0 keeps its sign as a double; other negatives down to -2^63 are signed integers.
      if (fits && magnitude != 0 && magnitude <= (1ULL << 63))
        return JsonValue::signed_number(static_cast<int64_t>(0 - magnitude));
    }
    return JsonValue::double_number(to_double(start, position_, negative));
  }

  // The double nearest to the validated number text [start, end). A value too large for a
  // double is an error; one too small for the smallest subnormal rounds to zero of its sign.
  double to_double(uint64_t start, uint64_t end, bool negative) const {
    const char *first = reinterpret_cast<const char *>(bytes_ + start);
    const char *last = reinterpret_cast<const char *>(bytes_ + end);
    double value = 0;
    std::from_chars_result result = std::from_chars(first, last, value);
    assert(result.ptr == last);
    if (result.ec == std::errc()) return value;
    assert(result.ec == std::errc::result_out_of_range);
    if (magnitude_at_least_one(start, end)) fail_at(start, "number out of range");
    return negative ? -0.0 : 0.0;
  }

  // Whether the validated number text [start, end) is at least 1 in magnitude: it is
  // 0.d1d2... x 10^E with d1 non-zero, and so at least 1 exactly when E >= 1.
  bool magnitude_at_least_one(uint64_t start, uint64_t end) const {
    uint64_t at = start;
    if (bytes_[at] == '-') ++at;
    int64_t scale = 0;  // E before the exponent part
    bool nonzero_seen = false;
    for (; at < end && is_digit(bytes_[at]); ++at) {
      if (bytes_[at] != '0') nonzero_seen = true;
      if (nonzero_seen) ++scale;
    }
    if (at < end && bytes_[at] == '.') {
      for (++at; at < end && is_digit(bytes_[at]); ++at) {
        if (nonzero_seen) continue;
        if (bytes_[at] != '0')
          nonzero_seen = true;
        else if (scale > -kExponentCap)
          --scale;
      }
    }
    if (!nonzero_seen) return false;
    int64_t exponent = 0;
    if (at < end) {
      assert(bytes_[at] == 'e' || bytes_[at] == 'E');
      ++at;
      bool exponent_negative = bytes_[at] == '-';
      if (bytes_[at] == '-' || bytes_[at] == '+') ++at;
      for (; at < end; ++at) {
        if (exponent < kExponentCap) exponent = exponent * 10 + (bytes_[at] - '0');
      }
      if (exponent_negative) exponent = -exponent;
    }
    if (scale > kExponentCap) scale = kExponentCap;
    return scale + exponent >= 1;
  }

  // Exponents and digit counts beyond this are far outside any double; saturating them keeps
  // the arithmetic above from overflowing.
  static constexpr int64_t kExponentCap = 1'000'000'000'000LL;

  const uint8_t *bytes_;
  uint64_t length_;
  uint64_t position_ = 0;
  uint32_t budget_ = kNestingBudget;
  HeapVector<JsonValue> items_;     // elements of the arrays still open, innermost last
  HeapVector<JsonMember> members_;  // members of the objects still open, innermost last
};

}  // namespace

JsonObject read_json_object(const uint8_t *bytes, uint64_t length) {
  assert(bytes != nullptr || length == 0);
  Reader reader(bytes, length);
  JsonObject object = reader.read_document();
  reader.release_scratch();
  return object;
}

}  // namespace drovane::platform
