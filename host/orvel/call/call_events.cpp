// Encoding and decoding of the child's events; every field is a fixed-size little-endian value
// copied byte for byte (both ends are the same program on the same machine).
#include "host/orvel/call/call_events.h"

#include <sys/uio.h>

#include <cassert>
#include <cerrno>
#include <cstring>

namespace orvel::call_events {
namespace {

// Appends fixed fields to a frame's head; the frame header is filled in by finish().
class FrameWriter {
 public:
  // Byte 0 holds the kind and bytes 1 to 8 stay unset until finish() knows the size, so head_size
  // starts at 9 and the first field lands just after the header.
  explicit FrameWriter(EventKind kind) {
    frame_.head[0] = static_cast<uint8_t>(kind);
    frame_.head_size = kFrameHeaderSize;
  }
  template <class T>
  FrameWriter &put(const T &value) {
    // The largest fixed part, the exiting event's, takes 40 + 8 + 1 + 8 + 8 = 65 of the 96 bytes
    // there is room for. A new field must keep within that, since a build with NDEBUG drops this
    // check.
    assert(frame_.head_size + sizeof value <= sizeof frame_.head);
    std::memcpy(frame_.head + frame_.head_size, &value, sizeof value);
    frame_.head_size += sizeof value;
    return *this;
  }
  // Chosen over the template for a GlobalsRecord. The order must match get_globals(), and the five
  // 8-byte fields must add up to GlobalsRecord::kSize, which the decoder's size limits use.
  FrameWriter &put(const GlobalsRecord &g) {
    return put(g.fuel_remaining)
        .put(g.runtime_signature)
        .put(g.total_memory_usage)
        .put(g.curr_memory_usage)
        .put(g.max_memory_usage);
  }
  // Keeps only a view of `tail`, so the bytes behind it must live until the frame is sent.
  Frame finish(std::span<const uint8_t> tail = {}) {
    frame_.tail = tail;
    // The size leaves out the header: a report of 100 variables has a head of 9 + 8 bytes and a
    // tail of 100, which gives 17 - 9 + 100 = 108.
    const uint64_t size = frame_.head_size - kFrameHeaderSize + tail.size();
    std::memcpy(frame_.head + 1, &size, sizeof size);
    return frame_;
  }

 private:
  Frame frame_;
};

// Reads fixed fields from a payload; any read past its end makes the whole event invalid.
class PayloadReader {
 public:
  explicit PayloadReader(std::span<const uint8_t> payload) : payload_(payload) {}
  template <class T>
  T get() {
    T value{};
    // pos_ never passes the end, so the subtraction cannot wrap. After a failed read the caller
    // gets zeros and may go on reading, because ok_ stays false and the check at the end rejects
    // the event.
    if (payload_.size() - pos_ < sizeof value) {
      ok_ = false;
      return value;
    }
    std::memcpy(&value, payload_.data() + pos_, sizeof value);
    pos_ += sizeof value;
    return value;
  }
  GlobalsRecord get_globals() {
    GlobalsRecord g;
    g.fuel_remaining = get<int64_t>();
    g.runtime_signature = get<uint64_t>();
    g.total_memory_usage = get<int64_t>();
    g.curr_memory_usage = get<int64_t>();
    g.max_memory_usage = get<int64_t>();
    return g;
  }
  bool get_flag() {
    const uint8_t byte = get<uint8_t>();
    // Only 0 and 1 are valid on the wire; another value invalidates the event instead of counting
    // as true.
    if (byte > 1) ok_ = false;
    return byte == 1;
  }
  // Takes whatever is left, so ok() then depends on the earlier reads alone.
  std::span<const uint8_t> rest() {
    const std::span<const uint8_t> tail = payload_.subspan(pos_);
    pos_ = payload_.size();
    return tail;
  }
  // True when every read was in bounds and `exact` says nothing is left over.
  bool ok(bool exact = true) const { return ok_ && (!exact || pos_ == payload_.size()); }

 private:
  std::span<const uint8_t> payload_;
  std::size_t pos_ = 0;
  bool ok_ = true;
};

std::span<const uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const uint8_t *>(text.data()), text.size()};
}

std::string_view text_of(std::span<const uint8_t> bytes) {
  return {reinterpret_cast<const char *>(bytes.data()), bytes.size()};
}

// Cuts without copying, to the same limit that largest_payload() allows for, so a long message
// cannot make the parent refuse the frame.
std::string_view bounded(std::string_view message) { return message.substr(0, kMaxMessageBytes); }

}  // namespace

bool send_frame(int fd, const Frame &frame) {
  iovec parts[2] = {{const_cast<uint8_t *>(frame.head), frame.head_size},
                    {const_cast<uint8_t *>(frame.tail.data()), frame.tail.size()}};
  int first = 0;
  while (first < 2) {
    const ssize_t written = ::writev(fd, parts + first, 2 - first);
    if (written < 0) {
      // An interrupted writev has written nothing, so `parts` still describes what is left.
      if (errno == EINTR) continue;
      return false;
    }
    // Steps over the parts written whole, then moves into the one cut short. With a head of 17
    // bytes, a tail of 100 and 50 written, 33 remain after the head, so the tail resumes at byte
    // 33 with 67 to go. An empty tail is stepped over too, since 0 >= 0, and the loop ends.
    std::size_t left = static_cast<std::size_t>(written);
    while (first < 2 && left >= parts[first].iov_len) left -= parts[first++].iov_len;
    if (first < 2) {
      parts[first].iov_base = static_cast<char *>(parts[first].iov_base) + left;
      parts[first].iov_len -= left;
    }
  }
  return true;
}

Frame ReportEvent::encode() const { return FrameWriter(kKind).put(length).finish(assignment); }

// A length without bytes is valid: that is how a report of the wrong length arrives.
std::optional<ReportEvent> ReportEvent::decode(std::span<const uint8_t> payload) {
  PayloadReader in(payload);
  ReportEvent event;
  event.length = in.get<uint64_t>();
  event.assignment = in.rest();
  // The bytes are forwarded whole or not at all.
  if (!in.ok() || (!event.assignment.empty() && event.assignment.size() != event.length))
    return std::nullopt;
  return event;
}

Frame ReturnedEvent::encode() const {
  return FrameWriter(kKind)
      .put(static_cast<uint8_t>(success))
      .put(globals)
      .put(plugin_seconds)
      .finish(bytes_of(bounded(message)));
}

// Reads the fields in the order encode() puts them. The message is a view into `payload`, not a
// copy.
std::optional<ReturnedEvent> ReturnedEvent::decode(std::span<const uint8_t> payload) {
  PayloadReader in(payload);
  ReturnedEvent event;
  event.success = in.get_flag();
  event.globals = in.get_globals();
  event.plugin_seconds = in.get<double>();
  event.message = text_of(in.rest());
  if (!in.ok()) return std::nullopt;
  return event;
}

Frame ExitingEvent::encode() const {
  return FrameWriter(kKind)
      .put(globals)
      .put(plugin_seconds)
      .put(static_cast<uint8_t>(out_of_memory))
      .put(failed_size)
      .put(failed_align)
      .finish();
}

std::optional<ExitingEvent> ExitingEvent::decode(std::span<const uint8_t> payload) {
  PayloadReader in(payload);
  ExitingEvent event;
  event.globals = in.get_globals();
  event.plugin_seconds = in.get<double>();
  event.out_of_memory = in.get_flag();
  event.failed_size = in.get<uint64_t>();
  event.failed_align = in.get<uint64_t>();
  // With no variable part, the payload must be exactly 65 bytes; leftover bytes make it malformed.
  if (!in.ok()) return std::nullopt;
  return event;
}

Frame SetupFailedEvent::encode() const {
  return FrameWriter(kKind)
      .put(static_cast<uint8_t>(out_of_memory))
      .finish(bytes_of(bounded(message)));
}

std::optional<SetupFailedEvent> SetupFailedEvent::decode(std::span<const uint8_t> payload) {
  PayloadReader in(payload);
  SetupFailedEvent event;
  event.out_of_memory = in.get_flag();
  event.message = text_of(in.rest());
  if (!in.ok()) return std::nullopt;
  return event;
}

void EventDecoder::feed(const char *data, std::size_t size) {
  // Once the stream is garbled, new data is dropped, so the buffer cannot grow again.
  if (garbled_) return;
  // Drop what earlier events used before growing: the buffer holds one frame at most.
  if (consumed_ > 0) {
    // Erasing waits until here because the events next() returned still point into the buffer.
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(data, size);
}

std::optional<uint64_t> EventDecoder::largest_payload(uint8_t kind) const {
  switch (static_cast<EventKind>(kind)) {
    case EventKind::report:
      return 8 + variable_count_;
    case EventKind::returned:
      // 1 + 40 + 8 + 65536 = 65585 bytes at most.
      return 1 + GlobalsRecord::kSize + 8 + kMaxMessageBytes;
    case EventKind::exiting:
      return GlobalsRecord::kSize + 8 + 1 + 16;
    case EventKind::setup_failed:
      return 1 + kMaxMessageBytes;
  }
  return std::nullopt;
}

Event EventDecoder::next() {
  if (garbled_) return *garbled_;
  if (pending() < kFrameHeaderSize) return std::monostate{};
  const auto *frame = reinterpret_cast<const uint8_t *>(buffer_.data() + consumed_);
  uint64_t size = 0;
  std::memcpy(&size, frame + 1, sizeof size);
  const std::optional<uint64_t> largest = largest_payload(frame[0]);
  // The reason is built from frame[0] before this runs, as clearing the buffer ends the use of
  // `frame`.
  auto garbled = [&](std::string reason) -> Event {
    garbled_ = GarbledEvent{std::move(reason)};
    buffer_.clear();
    consumed_ = 0;
    return *garbled_;
  };
  if (!largest) return garbled("an event of unknown kind " + std::to_string(frame[0]));
  // Checked before waiting for the payload, so a huge announced size is refused from the header
  // alone.
  if (size > *largest)
    return garbled("an event of kind " + std::to_string(frame[0]) + " announces " +
                   std::to_string(size) + " bytes, more than the " + std::to_string(*largest) +
                   " it can have");
  // Nothing is consumed yet, so the next call reads the same header again.
  if (pending() - kFrameHeaderSize < size) return std::monostate{};
  const std::span<const uint8_t> payload(frame + kFrameHeaderSize, size);
  consumed_ += kFrameHeaderSize + size;
  auto decoded = [&](auto event) -> Event {
    if (!event)
      return garbled("an event of kind " + std::to_string(frame[0]) + " with malformed fields");
    return *event;
  };
  switch (static_cast<EventKind>(frame[0])) {
    case EventKind::report:
      return decoded(ReportEvent::decode(payload));
    case EventKind::returned:
      return decoded(ReturnedEvent::decode(payload));
    case EventKind::exiting:
      return decoded(ExitingEvent::decode(payload));
    case EventKind::setup_failed:
      return decoded(SetupFailedEvent::decode(payload));
  }
  return garbled("unreachable");
}

}  // namespace orvel::call_events
