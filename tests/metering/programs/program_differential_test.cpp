// A hand-written program of large-step loops and generated programs of a fixed set of seeds,
// each compiled at four optimisation levels with both placements of the metering pass, every
// settlement and observation compared (the fuzz target metering_programs_fuzzer runs the same
// comparison on programs without end).
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "tests/metering/programs/program_differential.h"
#include "tests/metering/programs/program_generator.h"

namespace {

using namespace drovane::metering_programs;

const Toolchain kToolchain{DROVANE_PROGRAM_COMPILER, DROVANE_PROGRAM_PASS, DROVANE_PROGRAM_RECORDER,
                           DROVANE_PROGRAM_WORK_DIRECTORY};

std::string read_source(const char *path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The loop of the metering fault that large steps once caused (its trip count from a signed
// division, wrong as soon as the distance passed 2^63), and its kin, at every trip count up to
// 40.
TEST(HandWrittenProgram, LargeStepLoopsSettleAlikeAtEveryLevel) {
  const std::string source = read_source(DROVANE_PROGRAM_LARGE_STEPS);
  ASSERT_NE(source.find("weyl"), std::string::npos);
  const Verdict verdict = compare_placements(kToolchain, source, "large-step-loops");
  EXPECT_TRUE(verdict.agree) << verdict.report;
  EXPECT_EQ(verdict.compilations, 8u);
  EXPECT_GT(verdict.settlements, 4u * 41u);
}

class GeneratedProgram : public ::testing::TestWithParam<uint64_t> {};

TEST_P(GeneratedProgram, BothPlacementsSettleAlikeAtEveryLevel) {
  Choices choices(GetParam());
  const std::string source = generate_program(choices);
  const Verdict verdict =
      compare_placements(kToolchain, source, "seed-" + std::to_string(GetParam()));
  EXPECT_TRUE(verdict.agree) << verdict.report;
  EXPECT_EQ(verdict.compilations, 8u);
  EXPECT_GT(verdict.settlements, 0u);
  std::printf("seed %" PRIu64 ": %" PRIu64 " settlements compared over %" PRIu64 " compilations\n",
              GetParam(), verdict.settlements, verdict.compilations);
}

INSTANTIATE_TEST_SUITE_P(Seeds, GeneratedProgram, ::testing::Range<uint64_t>(1, 25));

}  // namespace
