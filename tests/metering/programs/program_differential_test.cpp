// Generated programs, a fixed set of seeds: each compiled at four optimisation levels with both
// placements of the metering pass, every settlement and observation compared (the fuzz target
// metering_programs_fuzzer runs the same comparison on programs without end).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <string>

#include "tests/metering/programs/program_differential.h"
#include "tests/metering/programs/program_generator.h"

namespace {

using namespace drovane::metering_programs;

const Toolchain kToolchain{DROVANE_PROGRAM_COMPILER, DROVANE_PROGRAM_PASS,
                           DROVANE_PROGRAM_RECORDER, DROVANE_PROGRAM_WORK_DIRECTORY};

class GeneratedProgram : public ::testing::TestWithParam<uint64_t> {};

TEST_P(GeneratedProgram, BothPlacementsSettleAlikeAtEveryLevel) {
  Choices choices(GetParam());
  const std::string source = generate_program(choices);
  const Verdict verdict =
      compare_placements(kToolchain, source, "seed-" + std::to_string(GetParam()));
  EXPECT_TRUE(verdict.agree) << verdict.report;
  EXPECT_EQ(verdict.compilations, 8u);
  EXPECT_GT(verdict.settlements, 0u);
  std::printf("seed %" PRIu64 ": %" PRIu64 " settlements compared over %" PRIu64
              " compilations\n",
              GetParam(), verdict.settlements, verdict.compilations);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedProgram, ::testing::Range<uint64_t>(1, 25));

}  // namespace
