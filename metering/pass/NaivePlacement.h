//===- NaivePlacement.h - The reference placement ---------------*- C++ -*-===//
//
// Every block of the function adds its cost and constant to the thread's
// counters at its entry, and every return calls __commit_tls right before it.
// Nothing is kept in registers, moved, merged or counted, so that it can be
// checked by reading; the optimised placement (FunctionMeter.h) is tested
// against it, settlement by settlement.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_NAIVEPLACEMENT_H
#define DROVANE_METERING_PASS_NAIVEPLACEMENT_H

#include "CounterUpdates.h"

namespace llvm {
class Function;
} // namespace llvm

namespace drovane {

/// Instruments \p F with the reference placement; the same constructs as
/// meterFunction are supported.
void meterFunctionNaively(llvm::Function &F, const MeteringRuntime &Runtime);

} // namespace drovane

#endif // DROVANE_METERING_PASS_NAIVEPLACEMENT_H
