//===- NaivePlacement.cpp - The reference placement -----------------------===//
//
// The charges are taken from the function as it comes in, before anything is
// added, so that costs and positions are those of the original blocks. A
// block's charge is added at its first insertion point: after its PHIs (which
// are copies on the incoming edges) and its landing pad, before any other of
// its operations.
//
//===----------------------------------------------------------------------===//
#include "NaivePlacement.h"

#include <utility>
#include <vector>

#include "BlockCharge.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace drovane {

void meterFunctionNaively(Function &F, const MeteringRuntime &Runtime) {
  std::vector<std::pair<BasicBlock *, Charge>> Blocks;
  std::vector<ReturnInst *> Returns;
  uint64_t Index = 0;
  for (BasicBlock &BB : F) {
    Blocks.push_back({&BB, blockCharge(BB, F.getName(), Index++)});
    if (auto *Return = dyn_cast<ReturnInst>(BB.getTerminator()))
      Returns.push_back(Return);
  }

  for (auto [BB, Own] : Blocks) {
    IRBuilder<> B(&*BB->getFirstInsertionPt());
    addToFuel(B, Runtime, B.getInt64(Own.Fuel));
    foldIntoSignature(B, Runtime, B.getInt64(Own.Constant));
  }

  for (ReturnInst *Return : Returns) {
    IRBuilder<> B(Return);
    ensureDebugLocation(B, F);
    settle(B, Runtime);
  }
}

} // namespace drovane
