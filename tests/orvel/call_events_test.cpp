// The child's events: every struct survives its own encoding and decoding, cut into pieces at
// any byte, and a stream that breaks the bounds or the form is refused, never buffered.
#include "host/orvel/call/call_events.h"

#include <deque>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/event_frames.h"

namespace {

namespace ev = orvel::call_events;

using orvel::test::frame_bytes;

// Every event the decoder gives, with copies of the bytes its spans point to (the decoder's
// own buffer moves on).
struct Decoded {
  std::vector<ev::Event> events;
  // A deque, since adding at its end leaves the strings already there in place. In a vector,
  // growth would move them, and a short string keeps its characters inside the object, so the
  // events pointing at it would dangle.
  std::deque<std::string> kept;
};

// Feeds `stream` in pieces of `piece` bytes.
Decoded decode_all(const std::string &stream, std::size_t piece, uint64_t variables) {
  // The variable count sets how large a report the decoder accepts, so callers pass the length of
  // the assignment they expect.
  ev::EventDecoder decoder(variables);
  Decoded decoded;
  std::vector<ev::Event> &events = decoded.events;
  std::deque<std::string> &kept = decoded.kept;
  // The last piece may be shorter than the others: 20 bytes in pieces of 7 are fed as 7, 7 and 6.
  for (std::size_t at = 0; at < stream.size(); at += piece) {
    decoder.feed(stream.data() + at, std::min(piece, stream.size() - at));
    // One piece can complete several events or none, so the decoder is drained until it gives
    // monostate before more bytes are fed.
    for (ev::Event e = decoder.next(); !std::holds_alternative<std::monostate>(e);
         e = decoder.next()) {
      if (auto *r = std::get_if<ev::ReportEvent>(&e)) {
        kept.emplace_back(r->assignment.begin(), r->assignment.end());
        // The event is pointed at the copy before the next call to the decoder, which may reuse
        // the bytes the span referred to.
        r->assignment = {reinterpret_cast<const uint8_t *>(kept.back().data()), kept.back().size()};
      } else if (auto *ret = std::get_if<ev::ReturnedEvent>(&e)) {
        kept.emplace_back(ret->message);
        ret->message = kept.back();
      } else if (auto *s = std::get_if<ev::SetupFailedEvent>(&e)) {
        kept.emplace_back(s->message);
        s->message = kept.back();
      }
      // Tested before the event is moved from. The break ends only the draining of this piece; the
      // outer loop goes on feeding the rest, so a garbled event need not be the last one
      // collected.
      const bool garbled = std::holds_alternative<ev::GarbledEvent>(e);
      events.push_back(std::move(e));
      if (garbled) break;
    }
  }
  return decoded;
}

TEST(CallEvents, EveryEventSurvivesItsEncodingInAnyPieces) {
  const std::vector<uint8_t> assignment = {0, 1, 1, 0, 1};
  ev::ReportEvent report;
  report.length = assignment.size();
  report.assignment = assignment;
  ev::ReturnedEvent returned;
  returned.success = true;
  // The five values all differ, so two swapped fields would show. The negative fuel checks that
  // the sign survives, and the signature has its top bit set, beyond the range of a signed 64-bit
  // integer.
  returned.globals = {-5, 0xfedcba9876543210ULL, 100, 3, 77};
  // A quarter, like the 1.5 below, is exact in binary, so the decoded doubles can be compared with
  // plain equality.
  returned.plugin_seconds = 0.25;
  returned.message = "a message";
  ev::ExitingEvent exiting;
  exiting.globals = {1, 2, 3, 4, 5};
  exiting.plugin_seconds = 1.5;
  exiting.out_of_memory = true;
  exiting.failed_size = 1 << 20;
  exiting.failed_align = 16;
  const ev::SetupFailedEvent failed{true, "no memory"};
  const std::string stream = frame_bytes(report.encode()) + frame_bytes(returned.encode()) +
                             frame_bytes(exiting.encode()) + frame_bytes(failed.encode());

  // Single bytes cut inside every field, 7 is shorter than a frame's 9 bytes of kind and size, and
  // the full size delivers all four events in one feed.
  for (std::size_t piece : {std::size_t{1}, std::size_t{7}, stream.size()}) {
    const Decoded decoded = decode_all(stream, piece, assignment.size());
    const std::vector<ev::Event> &events = decoded.events;
    ASSERT_EQ(events.size(), 4u) << piece;
    // std::get throws when the variant holds another type, so these lines also check that the
    // events arrive in the order they were sent.
    const auto &r = std::get<ev::ReportEvent>(events[0]);
    EXPECT_EQ(r.length, 5u);
    EXPECT_EQ(std::vector<uint8_t>(r.assignment.begin(), r.assignment.end()), assignment);
    const auto &ret = std::get<ev::ReturnedEvent>(events[1]);
    EXPECT_TRUE(ret.success);
    EXPECT_EQ(ret.globals.fuel_remaining, -5);
    EXPECT_EQ(ret.globals.runtime_signature, 0xfedcba9876543210ULL);
    EXPECT_EQ(ret.globals.total_memory_usage, 100);
    EXPECT_EQ(ret.globals.curr_memory_usage, 3);
    EXPECT_EQ(ret.globals.max_memory_usage, 77);
    EXPECT_EQ(ret.plugin_seconds, 0.25);
    EXPECT_EQ(ret.message, "a message");
    const auto &ex = std::get<ev::ExitingEvent>(events[2]);
    EXPECT_EQ(ex.globals.max_memory_usage, 5);
    EXPECT_EQ(ex.plugin_seconds, 1.5);
    EXPECT_TRUE(ex.out_of_memory);
    EXPECT_EQ(ex.failed_size, 1u << 20);
    EXPECT_EQ(ex.failed_align, 16u);
    const auto &f = std::get<ev::SetupFailedEvent>(events[3]);
    EXPECT_TRUE(f.out_of_memory);
    EXPECT_EQ(f.message, "no memory");
  }
}

TEST(CallEvents, AReportOfTheWrongLengthComesWithoutItsBytes) {
  ev::ReportEvent report;
  report.length = uint64_t{1} << 40;  // claimed, never read by the child
  // The decoder is told of 5 variables, so the claimed length cannot match. The event still
  // arrives as a report rather than a garbled one, and keeps the claimed length.
  const Decoded decoded = decode_all(frame_bytes(report.encode()), 64, 5);
  const std::vector<ev::Event> &events = decoded.events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ev::ReportEvent>(events[0]).length, uint64_t{1} << 40);
  EXPECT_TRUE(std::get<ev::ReportEvent>(events[0]).assignment.empty());
}

TEST(CallEvents, MessagesAreCutToTheirBound) {
  // The decoder refuses a returned event whose message exceeds the bound, as the "huge message"
  // case below shows, so the cut has to happen before the bytes reach it.
  const std::string long_message(ev::kMaxMessageBytes + 100, 'm');
  ev::ReturnedEvent returned;
  returned.message = long_message;
  const Decoded decoded = decode_all(frame_bytes(returned.encode()), 4096, 1);
  const std::vector<ev::Event> &events = decoded.events;
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(std::get<ev::ReturnedEvent>(events[0]).message.size(), ev::kMaxMessageBytes);
}

// Builds a frame by hand: a kind byte, eight bytes of size, then the payload. The size is not
// checked against the payload, which lets a case announce bytes it never sends.
std::string frame(uint8_t kind, uint64_t size, const std::string &payload) {
  std::string bytes(1, static_cast<char>(kind));
  bytes.append(reinterpret_cast<const char *>(&size), 8);
  return bytes + payload;
}

TEST(CallEvents, AStreamOutsideTheFormIsGarbledAtOnce) {
  struct Case {
    const char *what;
    std::string stream;
    const char *reason;
  };
  // The lengths are given because the literals hold zero bytes, at which a plain C string would
  // end. The first eight bytes are the number 3, lowest byte first, and three values follow: 11
  // bytes in all.
  const std::string report_of_three =
      std::string("\x03\0\0\0\0\0\0\0", 8) + std::string("\x01\x00\x01", 3);
  // With three variables a report may take 8 + 3 = 11 bytes, the limit named in the second case.
  // The cut report announces 10 bytes and claims three values but carries two.
  const Case cases[] = {
      {"unknown kind", frame(9, 0, ""), "an event of unknown kind 9"},
      // Announced sizes beyond what the instance can produce are refused before any byte of
      // the payload is buffered.
      {"huge report", frame(1, uint64_t{1} << 62, ""),
       "announces 4611686018427387904 bytes, more than the 11"},
      {"huge message", frame(2, 1 + 40 + 8 + ev::kMaxMessageBytes + 1, ""), "more than the"},
      {"report cut short", frame(1, 8 + 2, report_of_three.substr(0, 10)), "with malformed fields"},
      {"flag not 0 or 1", frame(4, 1, "\x05"), "with malformed fields"},
      {"exiting too short", frame(3, 8, std::string(8, '\0')), "with malformed fields"},
  };
  for (const Case &c : cases) {
    // Pieces of 3 bytes spread the 9 bytes before the payload over three feeds, so the refusal
    // must also work on a header that arrives in parts.
    const Decoded decoded = decode_all(c.stream, 3, 3);
    const std::vector<ev::Event> &events = decoded.events;
    ASSERT_FALSE(events.empty()) << c.what;
    const auto *garbled = std::get_if<ev::GarbledEvent>(&events.back());
    // Asserted, not merely expected, because the pointer is dereferenced on the next line.
    ASSERT_NE(garbled, nullptr) << c.what;
    EXPECT_NE(garbled->reason.find(c.reason), std::string::npos)
        << c.what << ": " << garbled->reason;
  }
  // A well-formed report of three variables passes the same checks.
  const Decoded decoded = decode_all(frame(1, 11, report_of_three), 3, 3);
  const std::vector<ev::Event> &good = decoded.events;
  ASSERT_EQ(good.size(), 1u);
  EXPECT_TRUE(std::holds_alternative<ev::ReportEvent>(good[0]));
}

TEST(CallEvents, TheDecoderHoldsOneFrameAtMost) {
  ev::ReportEvent report;
  const std::vector<uint8_t> assignment(1000, 1);
  report.length = assignment.size();
  report.assignment = assignment;
  const std::string one = frame_bytes(report.encode());
  ev::EventDecoder decoder(assignment.size());
  for (int i = 0; i < 100; ++i) {
    decoder.feed(one.data(), one.size());
    ASSERT_TRUE(std::holds_alternative<ev::ReportEvent>(decoder.next()));
    ASSERT_TRUE(std::holds_alternative<std::monostate>(decoder.next()));
    // Nothing may be left over after each round. If consumed frames stayed in the buffer, a
    // hundred rounds would pile up over 100,000 bytes.
    EXPECT_EQ(decoder.pending(), 0u);
  }
}

}  // namespace
