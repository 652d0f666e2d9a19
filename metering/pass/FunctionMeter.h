//===- FunctionMeter.h - Instrumentation of one function ----------*- C++ -*-===//
//
// Meters one function: every block's charge reaches the thread's pending counters before every
// point where it can be observed, and every return settles them with __commit_tls. See
// FunctionMeter.cpp for how the charges are carried in registers.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_FUNCTIONMETER_H
#define DROVANE_METERING_PASS_FUNCTIONMETER_H

#include "llvm/IR/Function.h"

namespace llvm {
class BlockFrequencyInfo;
class BranchProbabilityInfo;
class GlobalVariable;
class LoopInfo;
} // namespace llvm

namespace drovane {

/// What the instrumentation refers to in the module.
struct MeteringRuntime {
  llvm::GlobalVariable *FuelUsed;      // __thread_local_fuel_used
  llvm::GlobalVariable *SignatureUsed; // __thread_local_runtime_signature
  llvm::FunctionCallee Commit;         // __commit_tls
};

/// Instruments \p F, whose constructs must all be supported (no callbr, funclet pads, musttail
/// calls or naked attribute). The frequencies only steer where the charges are placed; the
/// loops are those whose trips may be counted instead of charged.
void meterFunction(llvm::Function &F, const MeteringRuntime &Runtime,
                   const llvm::BlockFrequencyInfo &BFI, const llvm::BranchProbabilityInfo &BPI,
                   const llvm::LoopInfo &LI);

} // namespace drovane

#endif // DROVANE_METERING_PASS_FUNCTIONMETER_H
