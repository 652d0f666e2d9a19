// The events that an isolated call's child writes to its parent, one struct per event with its
// encoding and decoding side by side. The child is the plug-in's own process, so the parent
// trusts nothing in this stream: every frame is bounded by what the instance can produce, and
// anything else is a garbled event, a fault of the plug-in.
//
// A frame is the kind (1 byte), the payload size (8 bytes, little-endian) and the payload.
// Encoding never allocates: the fixed fields go into a buffer inside the frame and the variable
// part (an assignment, a message) is written from where it lies, so that the child can still
// report from a heap-failure handler.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace orvel::call_events {

enum class EventKind : uint8_t { report = 1, returned = 2, exiting = 3, setup_failed = 4 };

inline constexpr std::size_t kFrameHeaderSize = 9;
// Messages longer than this are cut by the child before sending.
inline constexpr std::size_t kMaxMessageBytes = 64 * 1024;
// Room for the largest fixed part, the exiting event's (globals, time, flag, size, alignment).
inline constexpr std::size_t kMaxFixedBytes = 96;

// The five exported globals as the child read them after the call (or at its exit).
struct GlobalsRecord {
  int64_t fuel_remaining = 0;
  uint64_t runtime_signature = 0;
  int64_t total_memory_usage = 0;
  int64_t curr_memory_usage = 0;
  int64_t max_memory_usage = 0;
  static constexpr std::size_t kSize = 40;
};

// What one event puts on the pipe: the header and the fixed fields, then the variable part.
struct Frame {
  uint8_t head[kFrameHeaderSize + kMaxFixedBytes];
  std::size_t head_size = 0;
  std::span<const uint8_t> tail;
};

// Writes a frame to `fd` with writev, retrying on EINTR and short writes; false when the pipe
// is gone. Allocates nothing.
bool send_frame(int fd, const Frame &frame);

// A report the plug-in made: the length it gave and its bytes, which the child forwards only
// when the length is the variable count (it never reads beyond what the length claims).
struct ReportEvent {
  static constexpr EventKind kKind = EventKind::report;
  uint64_t length = 0;
  std::span<const uint8_t> assignment;  // decoded: points into the decoder's buffer

  Frame encode() const;
  static std::optional<ReportEvent> decode(std::span<const uint8_t> payload);
};

// entry_point returned.
struct ReturnedEvent {
  static constexpr EventKind kKind = EventKind::returned;
  bool success = false;
  GlobalsRecord globals;
  double plugin_seconds = 0;
  std::string_view message;  // the error value's message, at most kMaxMessageBytes

  Frame encode() const;
  static std::optional<ReturnedEvent> decode(std::span<const uint8_t> payload);
};

// The process ends inside the call (fuel exhaustion, the heap's failure handler).
struct ExitingEvent {
  static constexpr EventKind kKind = EventKind::exiting;
  GlobalsRecord globals;
  double plugin_seconds = 0;
  bool out_of_memory = false;  // sent by the heap's failure handler, with the request it refused
  uint64_t failed_size = 0, failed_align = 0;

  Frame encode() const;
  static std::optional<ExitingEvent> decode(std::span<const uint8_t> payload);
};

// The child could not make the call.
struct SetupFailedEvent {
  static constexpr EventKind kKind = EventKind::setup_failed;
  bool out_of_memory = false;
  std::string_view message;

  Frame encode() const;
  static std::optional<SetupFailedEvent> decode(std::span<const uint8_t> payload);
};

// Why the stream cannot be read any further.
struct GarbledEvent {
  std::string reason;
};

using Event = std::variant<std::monostate, ReportEvent, ReturnedEvent, ExitingEvent,
                           SetupFailedEvent, GarbledEvent>;

// Cuts the stream into events. Holds at most one frame, and refuses a frame larger than its
// kind can be for an instance of `variable_count` variables.
class EventDecoder {
 public:
  explicit EventDecoder(uint64_t variable_count) : variable_count_(variable_count) {}

  void feed(const char *data, std::size_t size);
  // The next complete event; std::monostate when none is complete yet. After a GarbledEvent the
  // decoder returns the same one again. The spans of an event stay valid until the next call.
  Event next();
  // Bytes fed and not yet part of a returned event.
  std::size_t pending() const { return buffer_.size() - consumed_; }

 private:
  std::optional<uint64_t> largest_payload(uint8_t kind) const;

  uint64_t variable_count_;
  std::string buffer_;
  std::size_t consumed_ = 0;
  std::optional<GarbledEvent> garbled_;
};

}  // namespace orvel::call_events
