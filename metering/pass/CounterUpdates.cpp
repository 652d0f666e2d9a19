//===- CounterUpdates.cpp - Counter updates and settlement ----------------===//
//
// A counter update is a plain load, operation and store of the thread-local
// word: no atomic operation, no call. The accesses are marked nosanitize: they
// touch the runtime's own thread-local words, which are always valid, so a
// sanitizing build adds no checks to them.
//
//===----------------------------------------------------------------------===//
#include "CounterUpdates.h"

#include "llvm/IR/Constants.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/GlobalVariable.h"
#include "llvm/IR/InstrTypes.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace drovane {

namespace {

void markNoSanitize(Instruction *I) {
  I->setMetadata("nosanitize", MDNode::get(I->getContext(), None));
}

bool isZero(const Value *V) {
  const auto *C = dyn_cast<ConstantInt>(V);
  return C != nullptr && C->isZero();
}

BinaryOperator *updateCounter(IRBuilder<> &B, GlobalVariable *Counter,
                              Value *Amount, Instruction::BinaryOps Operation) {
  if (isZero(Amount))
    return nullptr;
  LoadInst *Old = B.CreateLoad(B.getInt64Ty(), Counter);
  auto *New = cast<BinaryOperator>(B.CreateBinOp(Operation, Old, Amount));
  StoreInst *Store = B.CreateStore(New, Counter);
  markNoSanitize(Old);
  markNoSanitize(Store);
  return New;
}

} // namespace

BinaryOperator *addToFuel(IRBuilder<> &B, const MeteringRuntime &Runtime,
                          Value *Fuel) {
  return updateCounter(B, Runtime.FuelUsed, Fuel, Instruction::Add);
}

BinaryOperator *foldIntoSignature(IRBuilder<> &B,
                                  const MeteringRuntime &Runtime,
                                  Value *Constant) {
  return updateCounter(B, Runtime.SignatureUsed, Constant, Instruction::Xor);
}

void settle(IRBuilder<> &B, const MeteringRuntime &Runtime) {
  B.CreateCall(Runtime.Commit)->setDoesNotThrow();
}

void ensureDebugLocation(IRBuilder<> &B, const Function &F) {
  if (!B.getCurrentDebugLocation())
    if (DISubprogram *SP = F.getSubprogram())
      B.SetCurrentDebugLocation(DILocation::get(F.getContext(), 0, 0, SP));
}

} // namespace drovane
