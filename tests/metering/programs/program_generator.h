// Small random C++ programs with every loop shape the metering pass treats specially: counted
// loops with small and large steps (integers and pointers), nested counted loops, early exits
// and returns from loops, loops with calls and observation points, exceptions thrown and
// caught inside loops, switches with fall-through, and unreachable defaults. Every program is
// free of undefined behaviour and bounded in its work, so that all its compilations compute
// the same values; its main prints them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace drovane::metering_programs {

// The decisions of one program: read from the given bytes front to back, then from a stream
// seeded by them, so that a fuzzer's small change of the bytes makes a small change of the
// program and any bytes make a whole program.
class Choices {
 public:
  Choices(const uint8_t *data, size_t size);
  explicit Choices(uint64_t seed);

  // A value below `bound` (bound >= 1).
  uint64_t below(uint64_t bound);
  bool chance(unsigned percent) { return below(100) < percent; }
  uint64_t word();

 private:
  const uint8_t *data_ = nullptr;
  size_t size_ = 0;
  size_t position_ = 0;
  uint64_t state_;
};

// The source of one program.
std::string generate_program(Choices &choices);

}  // namespace drovane::metering_programs
