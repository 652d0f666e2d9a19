//===- MeteringPass.h - Fuel and signature charges --------------*- C++ -*-===//
//
// A module pass that meters every function defined in the module except the two
// settlement functions of the runtime (__commit_tls, __check_fuel). Every
// executed block charges its fuel cost and folds its signature constant into
// the calling thread's pending counters; every return settles them with a call
// of __commit_tls right before the `ret`.
//
// The pending charge of a function lives in registers and is added to the
// thread-local counters
// (__thread_local_fuel_used, __thread_local_runtime_signature) only where it
// can be observed: before every call or invoke that may reach metered code or
// unwind, before every return and before every resume. At each of those points
// the counters hold exactly the sum of the costs and the XOR of the constants
// of the blocks executed so far.
//
// The pass verifies the module after its changes, marks it with the named
// metadata !drovane.metered so that a second run does nothing, and reports a
// construct it cannot meter exactly as an error that names the function.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_METERINGPASS_H
#define DROVANE_METERING_PASS_METERINGPASS_H

#include "llvm/IR/PassManager.h"

namespace drovane {

class MeteringPass : public llvm::PassInfoMixin<MeteringPass> {
public:
  llvm::PreservedAnalyses run(llvm::Module &M,
                              llvm::ModuleAnalysisManager &MAM);

  /// Metering is not an optimisation: it must run on optnone functions and at
  /// -O0.
  static bool isRequired() { return true; }
};

} // namespace drovane

#endif // DROVANE_METERING_PASS_METERINGPASS_H
