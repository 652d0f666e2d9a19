//===- ChordPlacement.cpp - The price of a charge on each edge ------------===//
//
// Prices are frequencies relative to the function's entry (BlockFrequencyInfo),
// so they compare edges within one function only. An addition at the end of a
// block with one successor or at the top of a block with one predecessor runs
// exactly when its edge is taken; one in a block of its own adds a jump; one at
// the end of a source with several successors runs whenever the source does.
//
//===----------------------------------------------------------------------===//
#include "ChordPlacement.h"

#include "ChargePotentials.h"
#include "EdgeBlocks.h"
#include "llvm/Analysis/BlockFrequencyInfo.h"
#include "llvm/Analysis/BranchProbabilityInfo.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Instructions.h"

using namespace llvm;

namespace drovane {

ChordPlacement::ChordPlacement(Function &F, const BlockFrequencyInfo &BFI,
                               const BranchProbabilityInfo &BPI,
                               const LoopInfo &LI,
                               const ObservationPointMap &ObservationPoints,
                               const CountedLoops &Loops)
    : F(F), BFI(BFI), BPI(BPI), LI(LI), ObservationPoints(ObservationPoints),
      Loops(Loops) {}

bool ChordPlacement::endsConstant(const BasicBlock *BB) const {
  return ObservationPoints.count(BB) || BB == &F.getEntryBlock() ||
         pred_empty(BB);
}

uint64_t ChordPlacement::frequency(const BasicBlock *BB) const {
  return BFI.getBlockFreq(BB).getFrequency();
}

uint64_t ChordPlacement::frequency(const BasicBlock *From,
                                   const BasicBlock *To) const {
  return (BFI.getBlockFreq(From) * edgeProbability(From, To)).getFrequency();
}

// Whether the edge From -> To goes into a loop that does not contain From: to
// its header or to a block that only jumps there.
bool ChordPlacement::entersLoop(const BasicBlock *From,
                                const BasicBlock *To) const {
  const BasicBlock *Header = To;
  const Loop *L = LI.getLoopFor(Header);
  if (L == nullptr || L->getHeader() != Header) {
    Header = To->getUniqueSuccessor();
    L = Header != nullptr ? LI.getLoopFor(Header) : nullptr;
  }
  return L != nullptr && L->getHeader() == Header && !L->contains(From);
}

// Whether the edge From -> To stays in the innermost loop of From and is not
// its back edge.
bool ChordPlacement::staysInLoop(const BasicBlock *From,
                                 const BasicBlock *To) const {
  const Loop *L = LI.getLoopFor(From);
  return L == nullptr || (L->contains(To) && L->getHeader() != To);
}

// The static estimates take the test in front of a loop (is the list empty?)
// for about a coin toss, and so the edge around the loop for as frequent as the
// way through it: the tree would then keep the edge around and charge the way
// in. A loop's guard is rarely false; its edge into the loop is taken as the
// likely one. (A loop's own exit or back edge is no guard, even where the exit
// leads into the next loop.)
BranchProbability ChordPlacement::edgeProbability(const BasicBlock *From,
                                                  const BasicBlock *To) const {
  const auto *Branch = dyn_cast<BranchInst>(From->getTerminator());
  if (Branch != nullptr && Branch->isConditional() &&
      Branch->getSuccessor(0) != Branch->getSuccessor(1)) {
    const BasicBlock *Other =
        Branch->getSuccessor(Branch->getSuccessor(0) == To ? 1 : 0);
    if (!staysInLoop(From, To) || !staysInLoop(From, Other))
      return BPI.getEdgeProbability(From, To);
    bool Into = entersLoop(From, To);
    if (Into != entersLoop(From, Other))
      return Into ? BranchProbability(15, 16) : BranchProbability(1, 16);
  }
  return BPI.getEdgeProbability(From, To);
}

// Worth a block of its own: the addition and the jump there, taken with the
// edge, take less than the addition at the end of the source, made on every run
// of it.
bool ChordPlacement::worthSplitting(const BasicBlock *From,
                                    const BasicBlock *To) const {
  uint64_t Taken = frequency(From, To);
  return canSplit(From, To) && Taken + Taken / 2 < frequency(From);
}

uint64_t ChordPlacement::chordPrice(const BasicBlock *From,
                                    const BasicBlock *To) const {
  if (endsConstant(From) || Loops.isBackEdge(From, To))
    return 0; // a constant, or counted by the loop's induction variable

  uint64_t Taken = frequency(From, To);
  if (uniqueCount(successors(From)) == 1 || uniqueCount(predecessors(To)) == 1)
    return Taken;
  if (worthSplitting(From, To))
    return Taken + Taken / 2; // the addition and a jump
  return frequency(From);
}

std::vector<std::pair<BasicBlock *, BasicBlock *>>
ChordPlacement::edgesToSplit(const ChargePotentials &Potentials) const {
  std::vector<std::pair<BasicBlock *, BasicBlock *>> ToSplit;
  for (BasicBlock &From : F) {
    if (endsConstant(&From) || uniqueCount(successors(&From)) < 2)
      continue;
    SmallPtrSet<BasicBlock *, 8> Seen;
    for (BasicBlock *To : successors(&From)) {
      if (!Seen.insert(To).second || To == &From ||
          uniqueCount(predecessors(To)) < 2)
        continue;
      Charge Edge = Potentials.edgeCharge(&From, To);
      bool Charged = Edge.Fuel != 0 || Edge.Constant != 0;
      if (!Loops.loopsLeft(&From, To).empty() || Loops.carrierLeft(&From, To) ||
          (Charged && worthSplitting(&From, To)))
        ToSplit.push_back({&From, To});
    }
  }
  return ToSplit;
}

} // namespace drovane
