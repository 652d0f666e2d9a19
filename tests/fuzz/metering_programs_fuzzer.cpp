// Generated programs from bytes, each compiled at -O1, -O2, -O3 and -Os with both placements of
// the metering pass and run against the settlement recorder: any difference between the
// placements (a settlement, an observation, a value) is a finding. The test suite runs a fixed
// set of seeds of the same generator; this runs programs without end.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "tests/metering/programs/program_differential.h"
#include "tests/metering/programs/program_generator.h"

namespace {

using namespace drovane::metering_programs;

const Toolchain kToolchain{DROVANE_PROGRAM_COMPILER, DROVANE_PROGRAM_PASS, DROVANE_PROGRAM_RECORDER,
                           DROVANE_PROGRAM_WORK_DIRECTORY};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  Choices choices(data, size);
  const std::string source = generate_program(choices);
  // One directory per process: parallel workers share the work directory.
  const Verdict verdict =
      compare_placements(kToolchain, source, "input-" + std::to_string(getpid()));
  if (!verdict.agree) {
    // Standard error may be closed by the fuzzer's options; the report goes to both.
    std::printf("the placements disagree:\n%s", verdict.report.c_str());
    std::fprintf(stderr, "the placements disagree:\n%s", verdict.report.c_str());
    std::fflush(stdout);
    std::abort();
  }
  return 0;
}
