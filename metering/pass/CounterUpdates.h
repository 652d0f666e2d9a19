//===- CounterUpdates.h - Counter updates and settlement --------*- C++ -*-===//
//
// The instructions that both placements use to reach the runtime: an addition
// to the thread's fuel counter, an XOR into its signature counter, and the call
// of __commit_tls before a return.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_COUNTERUPDATES_H
#define DROVANE_METERING_PASS_COUNTERUPDATES_H

#include "llvm/IR/Function.h"
#include "llvm/IR/IRBuilder.h"

namespace llvm {
class BinaryOperator;
class GlobalVariable;
} // namespace llvm

namespace drovane {

/// What the instrumentation refers to in the module.
struct MeteringRuntime {
  llvm::GlobalVariable *FuelUsed;      // __thread_local_fuel_used
  llvm::GlobalVariable *SignatureUsed; // __thread_local_runtime_signature
  llvm::FunctionCallee Commit;         // __commit_tls
};

/// Adds \p Fuel to the thread's fuel counter at \p B's insertion point and
/// returns the addition (the old value plus the amount), or null when \p Fuel
/// is the constant 0.
llvm::BinaryOperator *addToFuel(llvm::IRBuilder<> &B,
                                const MeteringRuntime &Runtime,
                                llvm::Value *Fuel);

/// Folds \p Constant into the thread's signature counter at \p B's insertion
/// point by XOR and returns the XOR, or null when \p Constant is the constant
/// 0.
llvm::BinaryOperator *foldIntoSignature(llvm::IRBuilder<> &B,
                                        const MeteringRuntime &Runtime,
                                        llvm::Value *Constant);

/// Calls __commit_tls at \p B's insertion point, which must be right before a
/// return.
void settle(llvm::IRBuilder<> &B, const MeteringRuntime &Runtime);

/// A call without a location in a function with debug information fails
/// verification: gives \p B a location in \p F's subprogram if it has none.
void ensureDebugLocation(llvm::IRBuilder<> &B, const llvm::Function &F);

} // namespace drovane

#endif // DROVANE_METERING_PASS_COUNTERUPDATES_H
