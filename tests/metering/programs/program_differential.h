// Compiles one generated program at -O1, -O2, -O3 and -Os with both placements of the metering
// pass, links each against the settlement recorder, runs it, and compares: at each level the
// two placements must print the same (every settlement and observation), and all levels the
// same values.
#pragma once

#include <cstdint>
#include <string>

namespace drovane::metering_programs {

struct Toolchain {
  std::string compiler;        // clang++ of the same LLVM as the pass
  std::string pass;            // the metering pass plug-in
  std::string recorder;        // settlement_recorder.cpp
  std::string work_directory;  // where each program gets a directory of its own
};

struct Verdict {
  bool agree = false;
  std::string report;        // what differs, or what failed, and where the files were kept
  uint64_t settlements = 0;  // settlements compared, over all levels
  uint64_t compilations = 0;
};

// Compares the compilations of `source`; `name` names its directory. The directory is removed
// when everything agrees and kept for a look otherwise.
Verdict compare_placements(const Toolchain &toolchain, const std::string &source,
                           const std::string &name);

}  // namespace drovane::metering_programs
