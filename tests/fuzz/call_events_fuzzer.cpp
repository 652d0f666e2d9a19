// orvel's decoder of the events a call's child writes: the child is the plug-in's process, so
// the stream is whatever a hostile plug-in makes it. The first byte gives the instance's variable
// count (0 to 255) and the second the size of the pieces the stream arrives in. Whatever the
// bytes, the decoder holds at most one frame's worth, a garbled stream stays garbled, a report's
// bytes are all of its length or none, and every event it decodes encodes back to its bytes.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "host/orvel/call/call_events.h"
#include "tests/fuzz/fuzz_support.h"
#include "tests/support/event_frames.h"

namespace {

namespace ev = orvel::call_events;

using orvel::test::frame_bytes;

// The bytes of the event as its own encoding gives them; empty for no event or a garbled one.
std::string encoded(const ev::Event &event) {
  if (const auto *e = std::get_if<ev::ReportEvent>(&event)) return frame_bytes(e->encode());
  if (const auto *e = std::get_if<ev::ReturnedEvent>(&event)) return frame_bytes(e->encode());
  if (const auto *e = std::get_if<ev::ExitingEvent>(&event)) return frame_bytes(e->encode());
  if (const auto *e = std::get_if<ev::SetupFailedEvent>(&event)) return frame_bytes(e->encode());
  return {};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size < 2) return 0;
  const uint64_t variables = data[0];
  const std::size_t piece = data[1] == 0 ? 1 : data[1];
  const std::string_view stream(reinterpret_cast<const char *>(data + 2), size - 2);
  // The largest frame the decoder may hold: a returned event with the longest message.
  const std::size_t bound = ev::kFrameHeaderSize + 1 + 40 + 8 + ev::kMaxMessageBytes + piece;

  ev::EventDecoder decoder(variables);
  std::size_t fed = 0, decoded = 0;
  bool garbled = false;
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    const std::string_view part = stream.substr(at, piece);
    decoder.feed(part.data(), part.size());
    fed += part.size();
    for (;;) {
      const ev::Event event = decoder.next();
      if (std::holds_alternative<std::monostate>(event)) break;
      if (std::holds_alternative<ev::GarbledEvent>(event)) {
        garbled = true;
        break;
      }
      FUZZ_CHECK(!garbled, "an event after the stream was garbled");
      if (const auto *report = std::get_if<ev::ReportEvent>(&event))
        FUZZ_CHECK(report->assignment.empty() || report->assignment.size() == report->length,
                   "a report of length %llu with %zu bytes",
                   static_cast<unsigned long long>(report->length), report->assignment.size());
      // What was decoded is exactly the bytes it came from.
      const std::string again = encoded(event);
      FUZZ_CHECK(decoded + again.size() <= fed, "an event longer than the bytes fed");
      FUZZ_CHECK(std::memcmp(again.data(), stream.data() + decoded, again.size()) == 0,
                 "an event that does not encode back to its bytes");
      decoded += again.size();
    }
    if (garbled) {
      FUZZ_CHECK(std::holds_alternative<ev::GarbledEvent>(decoder.next()),
                 "a garbled stream recovered");
      break;
    }
    FUZZ_CHECK(decoder.pending() <= bound, "the decoder holds %zu bytes", decoder.pending());
    FUZZ_CHECK(decoded + decoder.pending() == fed, "bytes lost or made up");
  }
  return 0;
}
