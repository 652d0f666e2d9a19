//===- FunctionMeter.cpp - The optimised placement ------------------------===//
//
//  1. Every block gets its charge (BlockCharge.h) and a potential from a
//     spanning tree of the CFG (ChargePotentials.h); only the chords of the
//     tree carry a charge, and the tree is chosen by the price of each chord
//     (ChordPlacement.h). Counted loops charge their back edges at their exits
//     (CountedLoops.h).
//  2. Two SSA values per block hold "pending - potential" for fuel and
//     signature: a PHI at the top of every block with predecessors, the chord
//     charges added on the incoming edges. Inside a carrier, one more value
//     per counted loop holds the distance its induction travelled.
//  3. At an observation point (ObservationPoints.h) the pending charge
//     (value + potential of the block) is added to the thread-local counters
//     and the value is reset to "0 - potential". Charges arise only on block
//     entry, so a second observation point in the same block has nothing to
//     add.
//  4. Right before every `ret`, after that flush, __commit_tls is called.
//
// Afterwards the PHIs and additions are simplified (most PHIs have one distinct
// incoming value) and the ones that no counter update uses are deleted; the
// guards of CodeGenerationGuards.h keep code generation from undoing the
// placement.
//
//===----------------------------------------------------------------------===//
#include "FunctionMeter.h"

#include <cassert>
#include <map>
#include <optional>
#include <tuple>
#include <vector>

#include "BlockCharge.h"
#include "ChargePotentials.h"
#include "ChordPlacement.h"
#include "CodeGenerationGuards.h"
#include "CountedLoops.h"
#include "EdgeBlocks.h"
#include "ObservationPoints.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/BlockFrequencyInfo.h"
#include "llvm/Analysis/BranchProbabilityInfo.h"
#include "llvm/Analysis/InstructionSimplify.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace drovane {

namespace {

// The pending values at a point: fuel and signature in the register form
// "pending - potential", and inside a carrier the distances its counted loops'
// inductions travelled since it was entered, one per loop.
struct Pending {
  Value *Fuel;
  Value *Signature;
  SmallVector<Value *, 2> Distances;
};

bool isZero(const Value *V) {
  const auto *C = dyn_cast<ConstantInt>(V);
  return C != nullptr && C->isZero();
}

bool isZero(const Charge &C) { return C.Fuel == 0 && C.Constant == 0; }

class FunctionMeter {
public:
  FunctionMeter(Function &F, const MeteringRuntime &Runtime,
                const BlockFrequencyInfo &BFI, const BranchProbabilityInfo &BPI,
                const LoopInfo &LI)
      : F(F), Runtime(Runtime), LI(LI), Int64(Type::getInt64Ty(F.getContext())),
        ObservationPoints(findObservationPoints(F)),
        Loops(LI, ObservationPoints),
        Placement(F, BFI, BPI, LI, ObservationPoints, Loops) {
    uint64_t Index = 0;
    for (BasicBlock &BB : F)
      Charges[&BB] = blockCharge(BB, F.getName(), Index++);
    Potentials.emplace(F, Charges,
                       [this](const BasicBlock *From, const BasicBlock *To) {
                         return Placement.chordPrice(From, To);
                       });
  }

  void run() {
    addEdgeBlocks();
    // A block whose only predecessor is in a counted loop it is not in makes
    // its values from that predecessor's: predecessors come first in reverse
    // post-order. Blocks the entry does not reach follow in any order.
    std::vector<BasicBlock *> Blocks;
    SmallPtrSet<BasicBlock *, 32> Ordered;
    for (BasicBlock *BB : ReversePostOrderTraversal<Function *>(&F))
      if (Ordered.insert(BB).second)
        Blocks.push_back(BB);
    for (BasicBlock &BB : F)
      if (Ordered.insert(&BB).second)
        Blocks.push_back(&BB);
    for (BasicBlock *BB : Blocks)
      PendingAtEntry[BB] = entryValues(*BB);
    for (BasicBlock *BB : Blocks)
      PendingAtEnd[BB] = flushObservationPoints(*BB);
    for (BasicBlock *BB : Blocks)
      completePhis(*BB);
    simplify();
    keepCounterUpdatesWhole(CounterUpdates);
  }

private:
  Constant *constant(uint64_t V) const { return ConstantInt::get(Int64, V); }

  // Gives a block of its own to the edges that ChordPlacement picks. The
  // charges, potentials and loops of the original CFG stay valid: the new block
  // charges nothing, takes its source's potential (so the edge into it carries
  // nothing and the edge out of it what the original edge carried), and is in
  // the loops that contain both ends.
  void addEdgeBlocks() {
    for (auto [From, To] : Placement.edgesToSplit(*Potentials)) {
      BasicBlock *Edge = splitEdge(From, To);
      Charges[Edge] = {0, 0};
      Potentials->addEdgeBlock(Edge, From);
      Loops.addEdgeBlock(Edge, From, To);
    }
  }

  // "0 pending" at a point of \p BB, in the register form "pending -
  // potential", and no distance travelled by the counted loops of its carrier.
  Pending nothingPending(const BasicBlock &BB) const {
    Charge P = Potentials->potential(&BB);
    Pending Nothing{constant(0 - P.Fuel), constant(P.Constant), {}};
    if (Carrier *C = Loops.carrierOf(&BB))
      Nothing.Distances.assign(C->Loops.size(), constant(0));
    return Nothing;
  }

  void track(Value *V) {
    if (auto *I = dyn_cast<Instruction>(V))
      Created.insert(I);
  }

  // Whether \p BB is skipped by most trips of the loop around it.
  bool isRare(const BasicBlock *BB) const {
    const Loop *L = LI.getLoopFor(BB);
    return L != nullptr &&
           2 * Placement.frequency(BB) < Placement.frequency(L->getHeader());
  }

  // The pending values after the edge \p From -> \p To, computed at \p B's
  // insertion point; additions already made there for the same values are
  // reused. Blocks made by this pass have no frequency yet, and are all of the
  // rare kind.
  Pending addEdgeCharge(IRBuilder<> &B, Pending Out, const BasicBlock *From,
                        const BasicBlock *To) {
    Charge Edge = Potentials->edgeCharge(From, To);
    auto Key = std::make_tuple(B.GetInsertBlock(), Out.Fuel, Out.Signature,
                               Edge.Fuel, Edge.Constant);
    auto [It, Inserted] = EdgeValues.try_emplace(Key);
    if (Inserted) {
      Value *Fuel = B.CreateAdd(Out.Fuel, constant(Edge.Fuel), "fuel.edge");
      Value *Constant =
          signatureConstant(B, Edge.Constant, isRare(B.GetInsertBlock()));
      Value *Signature = B.CreateXor(Out.Signature, Constant, "signature.edge");
      for (Value *V : {Fuel, Constant, Signature})
        track(V);
      It->second = {Fuel, Signature};
    }
    Out.Fuel = It->second.first;
    Out.Signature = It->second.second;
    return Out;
  }

  // The pending values on entry to \p BB. The entry block starts with its own
  // charge pending; a block without predecessors never runs and starts with
  // nothing pending. A block whose one predecessor is in counted loops it is
  // not in adds their inductions' distances to that predecessor's; if it leaves
  // their carrier as well, it charges the trips of all the carrier's loops. A
  // block with one predecessor whose edge needs an addition makes it at its
  // top.
  Pending entryValues(BasicBlock &BB) {
    if (&BB == &F.getEntryBlock()) {
      assert(Loops.carrierOf(&BB) == nullptr &&
             "the entry block is in no loop");
      Charge C = Charges[&BB], P = Potentials->potential(&BB);
      return {constant(C.Fuel - P.Fuel), constant(C.Constant ^ P.Constant), {}};
    }
    if (pred_empty(&BB))
      return nothingPending(BB);
    BasicBlock *Pred = BB.getUniquePredecessor();
    if (Pred != nullptr && Pred != &BB) {
      SmallVector<CountedLoop *, 2> Left = Loops.loopsLeft(Pred, &BB);
      Carrier *Leaving = Loops.carrierLeft(Pred, &BB);
      if (!Left.empty() || Leaving != nullptr) {
        assert(PendingAtEntry.count(Pred) && !ObservationPoints.count(Pred) &&
               "a loop block's values are made before its exits' and stay to "
               "its end");
        IRBuilder<> B(&*BB.getFirstInsertionPt());
        Pending Values = PendingAtEntry[Pred];
        for (CountedLoop *L : Left)
          Values = leaveCountedLoop(B, Values, *L, Pred);
        if (Leaving != nullptr) {
          for (CountedLoop *L : Leaving->Loops)
            Values = addTrips(B, Values, *L, Values.Distances[L->Slot], false);
          Values.Distances.clear();
        }
        return addEdgeCharge(B, Values, Pred, &BB);
      }
    }
    unsigned Incoming = std::distance(pred_begin(&BB), pred_end(&BB));
    PHINode *Fuel =
        PHINode::Create(Int64, Incoming, "fuel.pending", &BB.front());
    PHINode *Signature =
        PHINode::Create(Int64, Incoming, "signature.pending", &BB.front());
    Created.insert(Fuel);
    Created.insert(Signature);
    Pending Values{Fuel, Signature, {}};
    if (Carrier *C = Loops.carrierOf(&BB)) {
      for (CountedLoop *L : C->Loops) {
        if (CountedLoops::isCarrierItself(*L)) {
          Values.Distances.push_back(constant(0));
          continue;
        }
        PHINode *Distance = PHINode::Create(Int64, Incoming,
                                            "induction.travelled", &BB.front());
        Created.insert(Distance);
        Values.Distances.push_back(Distance);
      }
    }
    PendingPhis[&BB] = Values;
    if (CountedLoop *L = Loops.headedBy(&BB)) {
      L->Start = PHINode::Create(L->Induction->getType(), Incoming,
                                 "induction.start", &BB.front());
      Created.insert(L->Start);
    }
    if (Pred == nullptr || Placement.endsConstant(Pred) ||
        uniqueCount(successors(Pred)) == 1 ||
        isZero(Potentials->edgeCharge(Pred, &BB)))
      return Values;
    AddedAtTop.insert(&BB);
    IRBuilder<> B(&*BB.getFirstInsertionPt());
    return addEdgeCharge(B, Values, Pred, &BB);
  }

  // The distance that the induction of the counted loop \p L went since the
  // loop was entered, made at \p B's insertion point on an exit from \p
  // Exiting. When the exiting block computes the induction's next value (as a
  // loop whose test is at its end does), the distance is taken from that value,
  // which the loop's own test keeps live, and is one step too far. The
  // induction's value passes through an opaque copy, so that loop strength
  // reduction cannot turn the trip count back into an addition on every trip.
  std::pair<Value *, bool> inductionDistance(IRBuilder<> &B,
                                             const CountedLoop &L,
                                             const BasicBlock *Exiting) {
    assert(L.Start && "the header's values are made before the exits'");
    Value *Next = L.Induction->getIncomingValueForBlock(L.Latch);
    bool FromNext = cast<Instruction>(Next)->getParent() == Exiting;
    Value *Now = FromNext ? Next : L.Induction, *Start = L.Start;
    if (Now->getType()->isPointerTy()) {
      Now = B.CreatePtrToInt(Now, Int64);
      Start = B.CreatePtrToInt(Start, Int64);
    }
    track(Now);
    track(Start);
    Now = opaqueCopy(B, Now, "induction.now");
    track(Now);
    Value *Distance = B.CreateSub(Now, Start, "induction.distance");
    track(Distance);
    return {Distance, FromNext};
  }

  // \p Values after the exit from \p Exiting of the counted loop \p L, made at
  // \p B's insertion point: a loop that is its own carrier charges its trips,
  // another adds the distance to what its induction travelled in the carrier
  // before.
  Pending leaveCountedLoop(IRBuilder<> &B, Pending Values, const CountedLoop &L,
                           const BasicBlock *Exiting) {
    auto [Distance, FromNext] = inductionDistance(B, L, Exiting);
    if (CountedLoops::isCarrierItself(L))
      return addTrips(B, Values, L, Distance, FromNext);
    if (FromNext) {
      Distance = B.CreateSub(Distance, constant(L.Step));
      track(Distance);
    }
    Value *&Travelled = Values.Distances[L.Slot];
    Travelled = B.CreateAdd(Travelled, Distance, "induction.travelled");
    track(Travelled);
    return Values;
  }

  // \p Values plus the back edges that the counted loop \p L took while its
  // induction travelled \p Travelled (one trip less if \p OneStepTooFar): k
  // trips (tripCount), each the back edge's charge; its constant is folded in
  // when k is odd.
  Pending addTrips(IRBuilder<> &B, Pending Values, const CountedLoop &L,
                   Value *Travelled, bool OneStepTooFar) {
    if (isZero(Travelled))
      return Values;
    Charge Trip = Potentials->edgeCharge(L.Latch, L.Header);
    SmallVector<Value *, 2> Made;
    Value *Trips = tripCount(B, Travelled, L.Step, Made);
    Value *TripsFuel = B.CreateMul(Trips, constant(Trip.Fuel));
    if (OneStepTooFar)
      TripsFuel = B.CreateSub(TripsFuel, constant(Trip.Fuel));
    Value *Fuel = B.CreateAdd(Values.Fuel, TripsFuel, "fuel.trips");
    // All ones when k is odd: -(k & 1), or with k + 1 trips counted, (k + 1 &
    // 1) - 1.
    Value *Parity = B.CreateAnd(Trips, constant(1));
    Value *OddMask =
        OneStepTooFar ? B.CreateSub(Parity, constant(1)) : B.CreateNeg(Parity);
    Value *TripsSignature = B.CreateAnd(OddMask, constant(Trip.Constant));
    Value *Signature =
        B.CreateXor(Values.Signature, TripsSignature, "signature.trips");
    for (Value *V : Made)
      track(V);
    for (Value *V :
         {TripsFuel, Fuel, Parity, OddMask, TripsSignature, Signature})
      track(V);
    Values.Fuel = Fuel;
    Values.Signature = Signature;
    return Values;
  }

  // Adds the pending charge to the thread's counters before each observation
  // point of \p BB and calls __commit_tls before a return. Returns the pending
  // values at the block's end.
  Pending flushObservationPoints(BasicBlock &BB) {
    Pending Current = PendingAtEntry[&BB];
    auto Points = ObservationPoints.find(&BB);
    if (Points == ObservationPoints.end())
      return Current;
    Charge P = Potentials->potential(&BB);
    for (Instruction *Point : Points->second) {
      IRBuilder<> B(Point);
      ensureDebugLocation(B, F);
      Value *Fuel = B.CreateAdd(Current.Fuel, constant(P.Fuel), "fuel.flush");
      Value *Signature = B.CreateXor(Current.Signature, constant(P.Constant),
                                     "signature.flush");
      track(Fuel);
      track(Signature);
      for (BinaryOperator *Update : {addToFuel(B, Runtime, Fuel),
                                     foldIntoSignature(B, Runtime, Signature)})
        if (Update != nullptr)
          CounterUpdates.push_back(Update);
      Current = nothingPending(BB);
      if (isa<ReturnInst>(Point))
        settle(B, Runtime);
    }
    return Current;
  }

  // Fills the PHIs of \p BB, one value per distinct predecessor as a PHI
  // requires: the predecessor's end values, plus the edge's charge unless the
  // block added it at its top or the edge is the back edge of a counted loop,
  // whose charge the loop's exits add. A carrier's header starts its distances
  // at 0 when entered from outside.
  void completePhis(BasicBlock &BB) {
    auto It = PendingPhis.find(&BB);
    if (It == PendingPhis.end())
      return;
    Pending &Values = It->second;
    CountedLoop *Counted = Loops.headedBy(&BB);
    Carrier *Around = Loops.carrierOf(&BB);
    DenseMap<BasicBlock *, Pending> PerPredecessor;
    for (BasicBlock *Pred : predecessors(&BB)) {
      bool BackEdge = Loops.isBackEdge(Pred, &BB);
      if (Counted != nullptr)
        Counted->Start->addIncoming(
            BackEdge ? Counted->Start
                     : Counted->Induction->getIncomingValueForBlock(Pred),
            Pred);
      auto [Slot, Inserted] = PerPredecessor.try_emplace(Pred);
      if (Inserted) {
        Slot->second = PendingAtEnd[Pred];
        if (!AddedAtTop.count(&BB) && !BackEdge) {
          IRBuilder<> B(Pred->getTerminator());
          Slot->second = addEdgeCharge(B, PendingAtEnd[Pred], Pred, &BB);
        }
      }
      cast<PHINode>(Values.Fuel)->addIncoming(Slot->second.Fuel, Pred);
      cast<PHINode>(Values.Signature)
          ->addIncoming(Slot->second.Signature, Pred);
      bool FromInside = Around != nullptr && Loops.carrierOf(Pred) == Around;
      assert(
          (Around == nullptr || FromInside || Around->L->getHeader() == &BB) &&
          "a carrier is entered at its header only");
      for (unsigned I = 0; I < Values.Distances.size(); ++I)
        if (auto *Distance = dyn_cast<PHINode>(Values.Distances[I]))
          Distance->addIncoming(
              FromInside ? Slot->second.Distances[I] : constant(0), Pred);
    }
  }

  // Folds PHIs with one distinct incoming value and additions of constants,
  // then deletes the created values that no counter update uses.
  void simplify() {
    DominatorTree DT(F);
    SimplifyQuery Query(F.getParent()->getDataLayout(), /*TLI=*/nullptr, &DT);
    SmallSetVector<Instruction *, 64> Work(Created.begin(), Created.end());
    while (!Work.empty()) {
      Instruction *I = Work.pop_back_val();
      Value *Simpler = SimplifyInstruction(I, Query.getWithInstruction(I));
      if (Simpler == nullptr)
        continue;
      for (User *U : I->users())
        if (auto *UI = dyn_cast<Instruction>(U);
            UI && UI != I && Created.count(UI))
          Work.insert(UI);
      I->replaceAllUsesWith(Simpler);
      Created.remove(I);
      I->eraseFromParent();
    }

    // Live: used outside the created values, or by a live created value.
    SmallPtrSet<Instruction *, 32> Live;
    SmallVector<Instruction *, 64> Stack;
    for (Instruction *I : Created)
      for (User *U : I->users())
        if (!Created.count(cast<Instruction>(U)) && Live.insert(I).second)
          Stack.push_back(I);
    while (!Stack.empty()) {
      Instruction *I = Stack.pop_back_val();
      for (Value *Op : I->operands())
        if (auto *OI = dyn_cast<Instruction>(Op);
            OI && Created.count(OI) && Live.insert(OI).second)
          Stack.push_back(OI);
    }
    std::vector<Instruction *> Dead;
    for (Instruction *I : Created)
      if (!Live.count(I))
        Dead.push_back(I);
    for (Instruction *I : Dead)
      I->dropAllReferences();
    for (Instruction *I : Dead)
      I->eraseFromParent();
  }

  Function &F;
  const MeteringRuntime &Runtime;
  const LoopInfo &LI;
  Type *Int64;
  const ObservationPointMap ObservationPoints;
  CountedLoops Loops;
  ChordPlacement Placement;
  DenseMap<const BasicBlock *, Charge> Charges;
  std::optional<ChargePotentials> Potentials;
  DenseMap<const BasicBlock *, Pending> PendingAtEntry, PendingAtEnd;
  DenseMap<const BasicBlock *, Pending>
      PendingPhis; // the PHIs made at the top of a block
  SmallPtrSet<const BasicBlock *, 16>
      AddedAtTop; // blocks that add their edge's charge
  using EdgeKey =
      std::tuple<BasicBlock *, Value *, Value *, uint64_t, uint64_t>;
  std::map<EdgeKey, std::pair<Value *, Value *>>
      EdgeValues; // fuel and signature after an edge
  SmallSetVector<Instruction *, 64> Created;
  std::vector<BinaryOperator *>
      CounterUpdates; // old counter (op) pending amount
};

} // namespace

void meterFunction(Function &F, const MeteringRuntime &Runtime,
                   const BlockFrequencyInfo &BFI,
                   const BranchProbabilityInfo &BPI, const LoopInfo &LI) {
  FunctionMeter(F, Runtime, BFI, BPI, LI).run();
}

} // namespace drovane
