//===- FunctionMeter.h - The optimised placement ----------------*- C++ -*-===//
//
// Meters one function: every block's charge reaches the thread's pending
// counters before every point where it can be observed, and every return
// settles them with __commit_tls. The charges are carried in registers and
// added to the counters only where they can be observed (see
// FunctionMeter.cpp); at each of those points the counters hold exactly what
// the reference placement (NaivePlacement.h) would have added by then.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_FUNCTIONMETER_H
#define DROVANE_METERING_PASS_FUNCTIONMETER_H

#include "CounterUpdates.h"

namespace llvm {
class BlockFrequencyInfo;
class BranchProbabilityInfo;
class Function;
class LoopInfo;
} // namespace llvm

namespace drovane {

/// Instruments \p F, whose constructs must all be supported (no callbr, funclet
/// pads, musttail calls or naked attribute). The frequencies only steer where
/// the charges are placed; the loops are those whose trips may be counted
/// instead of charged.
void meterFunction(llvm::Function &F, const MeteringRuntime &Runtime,
                   const llvm::BlockFrequencyInfo &BFI,
                   const llvm::BranchProbabilityInfo &BPI,
                   const llvm::LoopInfo &LI);

} // namespace drovane

#endif // DROVANE_METERING_PASS_FUNCTIONMETER_H
