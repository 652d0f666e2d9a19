// The operation table of a save-solution callback, as a host hands it over: the one definition
// that every host of ours (the loader, the benchmarks) builds its table from. C++ only.
#pragma once

#include <array>
#include <cstdint>

#include "abi/plugin_abi.h"

namespace drovane_abi {

// Words 0 to DROVANE_SAVE_SOLUTION_CALL_WORD: the plug-in reads only the last one, the call.
using SaveSolutionOps = std::array<uintptr_t, DROVANE_SAVE_SOLUTION_CALL_WORD + 1>;

// The table for `call`. Words 0 to 2 follow the host's conventions for callable objects (0: the
// drop operation, none here; 1: the object's size; 2: its alignment), words 3 and 4 are unused.
inline SaveSolutionOps save_solution_ops(DrovaneSaveSolutionCall call, uintptr_t object_size = 0,
                                         uintptr_t object_alignment = 1) {
  SaveSolutionOps ops{};
  ops[1] = object_size;
  ops[2] = object_alignment;
  ops[DROVANE_SAVE_SOLUTION_CALL_WORD] = reinterpret_cast<uintptr_t>(call);
  return ops;
}

}  // namespace drovane_abi
