// The bytes that an encoded child event puts on the pipe (its head, then its tail), for tests
// and fuzz targets that feed those bytes back to the decoder.
#pragma once

#include <string>

#include "host/orvel/call/call_events.h"

namespace orvel::test {

inline std::string frame_bytes(const call_events::Frame &frame) {
  std::string bytes(reinterpret_cast<const char *>(frame.head), frame.head_size);
  bytes.append(reinterpret_cast<const char *>(frame.tail.data()), frame.tail.size());
  return bytes;
}

}  // namespace orvel::test
