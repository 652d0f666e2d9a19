//===- ObservationPoints.cpp - Where pending charges are seen -------------===//
//
// Intrinsics are instructions, or calls of the C library (memcpy, log, ...)
// that never come back into metered code; only those that may unwind or that
// call other code can observe the pending charge. Every other call can.
//
//===----------------------------------------------------------------------===//
#include "ObservationPoints.h"

#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace drovane {

namespace {

// Intrinsics that call other code: a runtime or a function given as an operand.
bool callsOtherCode(const Function &Intrinsic) {
  StringRef Name = Intrinsic.getName();
  for (StringRef Prefix :
       {"llvm.experimental.gc.", "llvm.experimental.patchpoint",
        "llvm.experimental.stackmap", "llvm.experimental.guard",
        "llvm.experimental.deoptimize", "llvm.icall.branch.funnel",
        "llvm.coro.", "llvm.objc.", "llvm.eh.sjlj."})
    if (Name.startswith(Prefix))
      return true;
  return false;
}

// Whether a call may let the pending charge be observed: by reaching metered
// code, by unwinding out of the function, or by ending the process.
bool mayObservePending(const CallBase &Call) {
  if (isa<InvokeInst>(Call))
    return true;
  const Function *Callee = Call.getCalledFunction();
  if (Callee == nullptr || !Callee->isIntrinsic())
    return true;
  return !Callee->doesNotThrow() || callsOtherCode(*Callee);
}

} // namespace

bool isObservationPoint(const Instruction &I) {
  if (isa<ReturnInst>(I) || isa<ResumeInst>(I))
    return true;
  if (const auto *Call = dyn_cast<CallBase>(&I))
    return mayObservePending(*Call);
  return false;
}

ObservationPointMap findObservationPoints(Function &F) {
  ObservationPointMap Points;
  for (BasicBlock &BB : F)
    for (Instruction &I : BB)
      if (isObservationPoint(I))
        Points[&BB].push_back(&I);
  return Points;
}

} // namespace drovane
