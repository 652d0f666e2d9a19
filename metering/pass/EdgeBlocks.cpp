//===- EdgeBlocks.cpp - A block of its own on an edge ---------------------===//
//
// The new block is placed in front of the edge's target and takes the source
// terminator's debug location for its jump. It has no charge of its own (it was
// not in the original code).
//
//===----------------------------------------------------------------------===//
#include "EdgeBlocks.h"

#include <cassert>

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Function.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace drovane {

bool canSplit(const BasicBlock *From, const BasicBlock *To) {
  const Instruction *Term = From->getTerminator();
  return (isa<BranchInst>(Term) || isa<SwitchInst>(Term)) && !To->isEHPad();
}

BasicBlock *splitEdge(BasicBlock *From, BasicBlock *To) {
  assert(canSplit(From, To) &&
         "only a branch or a switch can jump to a new block");
  Function &F = *From->getParent();
  BasicBlock *Edge =
      BasicBlock::Create(F.getContext(), "metering.edge", &F, To);
  BranchInst::Create(To, Edge)->setDebugLoc(
      From->getTerminator()->getDebugLoc());
  for (PHINode &Phi : To->phis()) {
    int Index = Phi.getBasicBlockIndex(From);
    assert(Index >= 0 && "a PHI without a value for one of its predecessors");
    Value *V = Phi.getIncomingValue(Index);
    for (int I = Phi.getNumIncomingValues() - 1; I >= 0; --I)
      if (Phi.getIncomingBlock(I) == From)
        Phi.removeIncomingValue(I, /*DeletePHIIfEmpty=*/false);
    Phi.addIncoming(V, Edge);
  }
  From->getTerminator()->replaceSuccessorWith(To, Edge);
  return Edge;
}

} // namespace drovane
