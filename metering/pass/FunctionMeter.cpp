//===- FunctionMeter.cpp - Instrumentation of one function ----------------===//
//
//  1. Every block gets its charge (BlockCharge.h) and a potential from a spanning tree of the
//     CFG (ChargePotentials.h); only the chords of the tree carry a charge.
//  2. Two SSA values per block hold "pending - potential" for fuel and signature: a PHI at the
//     top of every block with predecessors, the chord charges added on the incoming edges.
//  3. At an observation point (call, invoke, return, resume) the pending charge
//     (value + potential of the block) is added to the thread-local counters and the value is
//     reset to "0 - potential". Charges arise only on block entry, so a second observation
//     point in the same block has nothing to add.
//  4. Right before every `ret`, after that flush, __commit_tls is called.
//
// A chord's addition is placed where it runs only when its edge is taken: at the end of a
// source with one successor, or at the top of a target with one predecessor. A chord between a
// block with several successors and one with several predecessors that is taken much less
// often than its source runs (a loop exit, say) gets a block of its own on the edge; any other
// chord is added at the end of its source. The spanning tree is chosen to keep the costly
// chords out: the weight of an edge is what its addition would cost per run of the function.
// Edges out of a block that flushes carry a constant (nothing is pending there) and cost
// nothing as chords.
//
// A loop that makes no call, has one back edge and steps a 64-bit induction variable by a
// constant in its header (a counter, or a pointer walking an array) adds nothing on its back
// edge: the number of times it went round, k = (induction - start) / step, is known wherever
// it is left, so each exit adds k times the back edge's charge and, when k is odd, its
// constant. That costs a few instructions per exit against two per trip; measured on the
// solver, it pays even for searches that stop after a few trips. The tree is chosen with such
// back edges as chords, so a loop whose other edges are all on the tree carries no charge
// inside at all. Every exit of such a loop leads to a block of which the exiting block is the
// only predecessor (an edge block is made where needed), and the sum is made there.
//
// Afterwards the PHIs and additions are simplified (most PHIs have one distinct incoming
// value) and the ones that no counter update uses are deleted.
//
//===----------------------------------------------------------------------===//
#include "FunctionMeter.h"

#include <map>
#include <memory>
#include <optional>
#include <tuple>
#include <vector>

#include "BlockCharge.h"
#include "ChargePotentials.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/PostOrderIterator.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/BlockFrequencyInfo.h"
#include "llvm/Analysis/BranchProbabilityInfo.h"
#include "llvm/Analysis/InstructionSimplify.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"

using namespace llvm;

namespace drovane {

namespace {

// Intrinsics that call other code: a runtime or a function given as an operand.
bool callsOtherCode(const Function &Intrinsic) {
  StringRef Name = Intrinsic.getName();
  for (StringRef Prefix : {"llvm.experimental.gc.", "llvm.experimental.patchpoint",
                           "llvm.experimental.stackmap", "llvm.experimental.guard",
                           "llvm.experimental.deoptimize", "llvm.icall.branch.funnel",
                           "llvm.coro.", "llvm.objc.", "llvm.eh.sjlj."})
    if (Name.startswith(Prefix))
      return true;
  return false;
}

// Whether a call may let the pending charge be observed: by reaching metered code (which
// settles at its returns), by unwinding out of the function, or by ending the process.
bool mayObservePending(const CallBase &Call) {
  if (isa<InvokeInst>(Call))
    return true;
  const Function *Callee = Call.getCalledFunction();
  if (Callee == nullptr || !Callee->isIntrinsic())
    return true;
  // Intrinsics are instructions, or calls of the C library (memcpy, log, ...) that never come
  // back into metered code; only those that may unwind or that call other code can observe.
  return !Callee->doesNotThrow() || callsOtherCode(*Callee);
}

// Calls that may observe the pending charge, returns and resumes.
bool isObservationPoint(const Instruction &I) {
  if (isa<ReturnInst>(I) || isa<ResumeInst>(I))
    return true;
  if (const auto *Call = dyn_cast<CallBase>(&I))
    return mayObservePending(*Call);
  return false;
}

// The pending pair of SSA values: fuel and signature.
struct Pending {
  Value *Fuel;
  Value *Signature;
};

// A loop whose trips an induction variable counts (see the file comment).
struct CountedLoop {
  BasicBlock *Header;
  BasicBlock *Latch;           // the source of the only back edge
  PHINode *Induction;          // in the header: [start, entering], [induction + step, latch]
  int64_t Step;                // per trip, in bytes for a pointer
  PHINode *Start = nullptr;    // the induction's value on entry to the loop
};

// The step of \p Phi, a PHI of the header of \p Loop, if it is a 64-bit induction variable
// stepped by a constant on the back edge: [P + C, latch] or [gep P, C, latch]; else 0. Its
// start on every entering edge must be a value: an undefined start (which a variable unused
// on some path may get) would count nothing reliable.
int64_t inductionStep(PHINode &Phi, const Loop &L) {
  const DataLayout &DL = Phi.getModule()->getDataLayout();
  Type *Ty = Phi.getType();
  if (!(Ty->isIntegerTy(64) || (Ty->isPointerTy() && DL.getPointerTypeSizeInBits(Ty) == 64)))
    return 0;
  for (unsigned I = 0; I < Phi.getNumIncomingValues(); ++I)
    if (isa<UndefValue>(Phi.getIncomingValue(I)))
      return 0;
  Value *Next = Phi.getIncomingValueForBlock(L.getLoopLatch());
  if (auto *Add = dyn_cast<BinaryOperator>(Next);
      Add && Add->getOpcode() == Instruction::Add && Add->getOperand(0) == &Phi)
    if (auto *C = dyn_cast<ConstantInt>(Add->getOperand(1)))
      return C->getSExtValue();
  if (auto *Gep = dyn_cast<GetElementPtrInst>(Next);
      Gep && Gep->getPointerOperand() == &Phi && Gep->getNumIndices() == 1 &&
      Gep->getSourceElementType()->isSized())
    if (auto *C = dyn_cast<ConstantInt>(Gep->getOperand(1)))
      return C->getSExtValue() *
             static_cast<int64_t>(DL.getTypeAllocSize(Gep->getSourceElementType()));
  return 0;
}

bool isZero(const Value *V) {
  const auto *C = dyn_cast<ConstantInt>(V);
  return C != nullptr && C->isZero();
}

bool isZero(const BlockCharge &C) { return C.Cost == 0 && C.Constant == 0; }

// The number of distinct blocks in a range of successors or predecessors.
template <typename Range> unsigned uniqueCount(Range &&Blocks) {
  SmallPtrSet<const BasicBlock *, 8> Seen(Blocks.begin(), Blocks.end());
  return Seen.size();
}

class FunctionMeter {
public:
  FunctionMeter(Function &F, const MeteringRuntime &Runtime, const BlockFrequencyInfo &BFI,
                const BranchProbabilityInfo &BPI, const LoopInfo &LI)
      : F(F), Runtime(Runtime), BFI(BFI), BPI(BPI), Int64(Type::getInt64Ty(F.getContext())) {
    uint64_t Index = 0;
    for (BasicBlock &BB : F) {
      Charges[&BB] = {blockCost(BB), blockConstant(F.getName(), Index++)};
      for (Instruction &I : BB)
        if (isObservationPoint(I))
          ObservationPoints[&BB].push_back(&I);
    }
    findCountedLoops(LI);
    Potentials.emplace(F, Charges, [this](const BasicBlock *From, const BasicBlock *To) {
      return chordCost(From, To);
    });
  }

  void run() {
    splitEdges();
    // A block whose only predecessor is in a counted loop it is not in makes its values from
    // that predecessor's: predecessors come first in reverse post-order. Blocks the entry does
    // not reach follow in any order.
    std::vector<BasicBlock *> Blocks;
    SmallPtrSet<BasicBlock *, 32> Ordered;
    for (BasicBlock *BB : ReversePostOrderTraversal<Function *>(&F))
      if (Ordered.insert(BB).second)
        Blocks.push_back(BB);
    for (BasicBlock &BB : F)
      if (Ordered.insert(&BB).second)
        Blocks.push_back(&BB);
    for (BasicBlock *BB : Blocks)
      Entry[BB] = entryValues(*BB);
    for (BasicBlock *BB : Blocks)
      Exit[BB] = flushObservationPoints(*BB);
    for (BasicBlock *BB : Blocks)
      completePhis(*BB);
    simplify();
  }

private:
  Constant *constant(uint64_t V) const { return ConstantInt::get(Int64, V); }

  // Loops without observation points, with one back edge, exits that can take a block of
  // their own, and a 64-bit induction variable in the header stepped by a constant.
  void findCountedLoops(const LoopInfo &LI) {
    for (const Loop *L : LI.getLoopsInPreorder()) {
      BasicBlock *Header = L->getHeader(), *Latch = L->getLoopLatch();
      if (Latch == nullptr)
        continue;
      bool Countable = true;
      for (BasicBlock *BB : L->blocks()) {
        Countable &= !ObservationPoints.count(BB);
        for (BasicBlock *Succ : successors(BB))
          Countable &= L->contains(Succ) || canSplit(BB, Succ);
      }
      if (!Countable)
        continue;
      for (PHINode &Phi : Header->phis()) {
        if (int64_t Step = inductionStep(Phi, *L)) {
          auto Counted = std::make_unique<CountedLoop>(CountedLoop{Header, Latch, &Phi, Step});
          for (BasicBlock *BB : L->blocks())
            LoopsOf[BB].push_back(Counted.get());
          HeaderLoop[Header] = Counted.get();
          Counted_.push_back(std::move(Counted));
          break;
        }
      }
    }
  }

  // The counted loops that the edge From -> To leaves.
  SmallVector<CountedLoop *, 2> loopsLeft(const BasicBlock *From, const BasicBlock *To) const {
    SmallVector<CountedLoop *, 2> Left;
    auto FromLoops = LoopsOf.find(From);
    if (FromLoops == LoopsOf.end())
      return Left;
    auto ToLoops = LoopsOf.find(To);
    for (CountedLoop *L : FromLoops->second)
      if (ToLoops == LoopsOf.end() || !is_contained(ToLoops->second, L))
        Left.push_back(L);
    return Left;
  }

  bool isCountedBackEdge(const BasicBlock *From, const BasicBlock *To) const {
    auto It = HeaderLoop.find(To);
    return It != HeaderLoop.end() && It->second->Latch == From;
  }

  // Whether the register values at the end of \p BB are constants: nothing is pending after a
  // flush, and the entry block and blocks without predecessors start from constants.
  bool endsConstant(const BasicBlock *BB) const {
    return ObservationPoints.count(BB) || BB == &F.getEntryBlock() || pred_empty(BB);
  }

  uint64_t frequency(const BasicBlock *BB) const { return BFI.getBlockFreq(BB).getFrequency(); }
  uint64_t frequency(const BasicBlock *From, const BasicBlock *To) const {
    return (BFI.getBlockFreq(From) * BPI.getEdgeProbability(From, To)).getFrequency();
  }

  static bool canSplit(const BasicBlock *From, const BasicBlock *To) {
    const Instruction *Term = From->getTerminator();
    return (isa<BranchInst>(Term) || isa<SwitchInst>(Term)) && !To->isEHPad();
  }

  // Worth a block of its own: the edge is taken much less often than its source runs.
  bool worthSplitting(const BasicBlock *From, const BasicBlock *To) const {
    return canSplit(From, To) && frequency(From, To) < frequency(From) / 2;
  }

  // What an addition on the edge would cost per run of the function, were it a chord.
  uint64_t chordCost(const BasicBlock *From, const BasicBlock *To) const {
    if (endsConstant(From) || isCountedBackEdge(From, To))
      return 0; // a constant, or counted by the loop's induction variable

    uint64_t Taken = frequency(From, To);
    if (uniqueCount(successors(From)) == 1 || uniqueCount(predecessors(To)) == 1)
      return Taken;
    if (worthSplitting(From, To))
      return Taken + Taken / 2; // the addition and a jump
    return frequency(From);
  }

  // Gives a block of its own to the rarely taken critical chords that need an addition, and to
  // every exit of a counted loop whose target has other predecessors. The charges, potentials
  // and loops of the original CFG stay valid (see addEdgeBlock): the new block is in the
  // loops that contain both ends, and a back edge that gets one has it as the loop's latch.
  void splitEdges() {
    std::vector<std::pair<BasicBlock *, BasicBlock *>> ToSplit;
    for (BasicBlock &From : F) {
      if (endsConstant(&From) || uniqueCount(successors(&From)) < 2)
        continue;
      SmallPtrSet<BasicBlock *, 8> Seen;
      for (BasicBlock *To : successors(&From)) {
        if (!Seen.insert(To).second || To == &From || uniqueCount(predecessors(To)) < 2)
          continue;
        if (!loopsLeft(&From, To).empty() ||
            (!isZero(Potentials->edgeCharge(&From, To)) && worthSplitting(&From, To)))
          ToSplit.push_back({&From, To});
      }
    }
    for (auto [From, To] : ToSplit) {
      SmallVector<CountedLoop *, 2> Shared, Left = loopsLeft(From, To);
      if (auto It = LoopsOf.find(From); It != LoopsOf.end())
        for (CountedLoop *L : It->second)
          if (!is_contained(Left, L))
            Shared.push_back(L);
      BasicBlock *Edge = splitEdge(From, To);
      Charges[Edge] = {0, 0};
      Potentials->addEdgeBlock(Edge, From);
      if (!Shared.empty())
        LoopsOf[Edge] = Shared;
      if (auto It = HeaderLoop.find(To); It != HeaderLoop.end() && It->second->Latch == From)
        It->second->Latch = Edge;
    }
  }

  // A new block on every edge From -> To (a switch may have several): From jumps to it, it
  // jumps to To, and each PHI of To takes From's value from it.
  BasicBlock *splitEdge(BasicBlock *From, BasicBlock *To) {
    BasicBlock *Edge = BasicBlock::Create(F.getContext(), "metering.edge", &F, To);
    BranchInst::Create(To, Edge)->setDebugLoc(From->getTerminator()->getDebugLoc());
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

  // "0 pending" at a point of \p BB, in the register form "pending - potential".
  Pending nothingPending(const BasicBlock &BB) const {
    BlockCharge P = Potentials->potential(&BB);
    return {constant(0 - P.Cost), constant(P.Constant)};
  }

  void track(Value *V) {
    if (auto *I = dyn_cast<Instruction>(V))
      Created.insert(I);
  }

  // The register values after the edge \p From -> \p To, computed at \p B's insertion point;
  // additions already made there for the same values are reused.
  Pending addEdgeCharge(IRBuilder<> &B, Pending Out, const BasicBlock *From,
                        const BasicBlock *To) {
    BlockCharge Edge = Potentials->edgeCharge(From, To);
    auto Key = std::make_tuple(B.GetInsertBlock(), Out.Fuel, Out.Signature, Edge.Cost,
                               Edge.Constant);
    auto [It, Inserted] = EdgeValues.try_emplace(Key);
    if (Inserted) {
      It->second = {B.CreateAdd(Out.Fuel, constant(Edge.Cost), "fuel.edge"),
                    B.CreateXor(Out.Signature, constant(Edge.Constant), "signature.edge")};
      track(It->second.Fuel);
      track(It->second.Signature);
    }
    return It->second;
  }

  // The register values on entry to \p BB. The entry block starts with its own charge pending;
  // a block without predecessors never runs and starts with nothing pending. A block whose one
  // predecessor is in counted loops it is not in adds their trips to that predecessor's values;
  // a block with one predecessor whose edge needs an addition makes it at its top.
  Pending entryValues(BasicBlock &BB) {
    if (&BB == &F.getEntryBlock()) {
      BlockCharge C = Charges[&BB], P = Potentials->potential(&BB);
      return {constant(C.Cost - P.Cost), constant(C.Constant ^ P.Constant)};
    }
    if (pred_empty(&BB))
      return nothingPending(BB);
    BasicBlock *Pred = BB.getUniquePredecessor();
    if (Pred != nullptr && Pred != &BB) {
      SmallVector<CountedLoop *, 2> Left = loopsLeft(Pred, &BB);
      if (!Left.empty()) {
        assert(Entry.count(Pred) && !ObservationPoints.count(Pred) &&
               "a loop block's values are made before its exits' and stay to its end");
        IRBuilder<> B(&*BB.getFirstInsertionPt());
        Pending Values = Entry[Pred];
        for (CountedLoop *L : Left)
          Values = addTrips(B, Values, *L, Pred);
        return addEdgeCharge(B, Values, Pred, &BB);
      }
    }
    unsigned Incoming = std::distance(pred_begin(&BB), pred_end(&BB));
    PHINode *Fuel = PHINode::Create(Int64, Incoming, "fuel.pending", &BB.front());
    PHINode *Signature = PHINode::Create(Int64, Incoming, "signature.pending", &BB.front());
    Created.insert(Fuel);
    Created.insert(Signature);
    Phis[&BB] = {Fuel, Signature};
    if (auto It = HeaderLoop.find(&BB); It != HeaderLoop.end()) {
      CountedLoop &L = *It->second;
      L.Start = PHINode::Create(L.Induction->getType(), Incoming, "induction.start", &BB.front());
      Created.insert(L.Start);
    }
    if (Pred == nullptr || endsConstant(Pred) || uniqueCount(successors(Pred)) == 1 ||
        isZero(Potentials->edgeCharge(Pred, &BB)))
      return {Fuel, Signature};
    AddedAtTop.insert(&BB);
    IRBuilder<> B(&*BB.getFirstInsertionPt());
    return addEdgeCharge(B, {Fuel, Signature}, Pred, &BB);
  }

  // \p Values plus the back edges that the counted loop \p L took since it was entered, made at
  // \p B's insertion point on an exit from \p Exiting: k = (induction - start) / step trips,
  // each the back edge's charge; its constant is folded in when k is odd. When the exiting
  // block computes the induction's next value (as a loop whose test is at its end does), k is
  // taken from that value, which the loop's own test keeps live, as (next - start) / step - 1.
  Pending addTrips(IRBuilder<> &B, Pending Values, const CountedLoop &L,
                   const BasicBlock *Exiting) {
    assert(L.Start && "the header's values are made before the exits'");
    BlockCharge Trip = Potentials->edgeCharge(L.Latch, L.Header);
    Value *Next = L.Induction->getIncomingValueForBlock(L.Latch);
    bool FromNext = cast<Instruction>(Next)->getParent() == Exiting;
    Value *Now = FromNext ? Next : L.Induction, *Start = L.Start;
    if (Now->getType()->isPointerTy()) {
      Now = B.CreatePtrToInt(Now, Int64);
      Start = B.CreatePtrToInt(Start, Int64);
    }
    track(Now);
    Now = opaqueCopy(B, Now);
    Value *Distance = B.CreateSub(Now, Start, "induction.distance");
    Value *Trips = B.CreateExactSDiv(Distance, ConstantInt::get(Int64, L.Step), "trips");
    Value *TripsFuel = B.CreateMul(Trips, constant(Trip.Cost));
    if (FromNext)
      TripsFuel = B.CreateSub(TripsFuel, constant(Trip.Cost));
    Value *Fuel = B.CreateAdd(Values.Fuel, TripsFuel, "fuel.trips");
    // All ones when k is odd: -(k & 1), or with k + 1 trips counted, (k + 1 & 1) - 1.
    Value *Parity = B.CreateAnd(Trips, constant(1));
    Value *OddMask = FromNext ? B.CreateSub(Parity, constant(1)) : B.CreateNeg(Parity);
    Value *TripsSignature = B.CreateAnd(OddMask, constant(Trip.Constant));
    Value *Signature = B.CreateXor(Values.Signature, TripsSignature, "signature.trips");
    for (Value *V : {Start, Distance, Trips, TripsFuel, Fuel, Parity, OddMask, TripsSignature,
                     Signature})
      track(V);
    return {Fuel, Signature};
  }

  // \p V through an empty assembly statement: the same register, but a value that no later
  // analysis can see through. Code generation's loop strength reduction would otherwise turn
  // a trip count made from the induction variable back into an addition on every trip.
  Value *opaqueCopy(IRBuilder<> &B, Value *V) {
    auto *Copy = InlineAsm::get(FunctionType::get(Int64, {Int64}, false), "", "=r,0",
                                /*hasSideEffects=*/false);
    CallInst *Call = B.CreateCall(Copy, {V}, "induction.now");
    Call->setDoesNotAccessMemory();
    Call->setDoesNotThrow();
    track(Call);
    return Call;
  }

  // A call without a location in a function with debug information fails verification.
  void ensureDebugLocation(IRBuilder<> &B) {
    if (!B.getCurrentDebugLocation())
      if (DISubprogram *SP = F.getSubprogram())
        B.SetCurrentDebugLocation(DILocation::get(F.getContext(), 0, 0, SP));
  }

  void markNoSanitize(Instruction *I) {
    I->setMetadata("nosanitize", MDNode::get(F.getContext(), None));
  }

  void addToCounter(IRBuilder<> &B, GlobalVariable *Counter, Value *Amount, bool IsXor) {
    if (isZero(Amount))
      return;
    LoadInst *Old = B.CreateLoad(Int64, Counter);
    Value *New = IsXor ? B.CreateXor(Old, Amount) : B.CreateAdd(Old, Amount);
    StoreInst *Store = B.CreateStore(New, Counter);
    markNoSanitize(Old);
    markNoSanitize(Store);
  }

  // Adds the pending charge to the thread's counters before each observation point of \p BB
  // and calls __commit_tls before a return. Returns the register values at the block's end.
  Pending flushObservationPoints(BasicBlock &BB) {
    Pending Current = Entry[&BB];
    auto Points = ObservationPoints.find(&BB);
    if (Points == ObservationPoints.end())
      return Current;
    BlockCharge P = Potentials->potential(&BB);
    for (Instruction *Point : Points->second) {
      IRBuilder<> B(Point);
      ensureDebugLocation(B);
      Value *Fuel = B.CreateAdd(Current.Fuel, constant(P.Cost), "fuel.flush");
      Value *Signature = B.CreateXor(Current.Signature, constant(P.Constant), "signature.flush");
      track(Fuel);
      track(Signature);
      addToCounter(B, Runtime.FuelUsed, Fuel, /*IsXor=*/false);
      addToCounter(B, Runtime.SignatureUsed, Signature, /*IsXor=*/true);
      Current = nothingPending(BB);
      if (isa<ReturnInst>(Point))
        B.CreateCall(Runtime.Commit)->setDoesNotThrow();
    }
    return Current;
  }

  // Fills the PHIs of \p BB, one value per distinct predecessor as a PHI requires: the
  // predecessor's end values, plus the edge's charge unless the block added it at its top or
  // the edge is the back edge of a counted loop, whose charge the loop's exits add.
  void completePhis(BasicBlock &BB) {
    auto It = Phis.find(&BB);
    if (It == Phis.end())
      return;
    auto [Fuel, Signature] = It->second;
    auto Counted = HeaderLoop.find(&BB);
    DenseMap<BasicBlock *, Pending> PerPredecessor;
    for (BasicBlock *Pred : predecessors(&BB)) {
      bool BackEdge = isCountedBackEdge(Pred, &BB);
      if (Counted != HeaderLoop.end()) {
        CountedLoop &L = *Counted->second;
        L.Start->addIncoming(BackEdge ? L.Start : L.Induction->getIncomingValueForBlock(Pred),
                             Pred);
      }
      auto [Slot, Inserted] = PerPredecessor.try_emplace(Pred);
      if (Inserted) {
        Slot->second = Exit[Pred];
        if (!AddedAtTop.count(&BB) && !BackEdge) {
          IRBuilder<> B(Pred->getTerminator());
          Slot->second = addEdgeCharge(B, Exit[Pred], Pred, &BB);
        }
      }
      Fuel->addIncoming(Slot->second.Fuel, Pred);
      Signature->addIncoming(Slot->second.Signature, Pred);
    }
  }

  // Folds PHIs with one distinct incoming value and additions of constants, then deletes the
  // created values that no counter update uses.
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
        if (auto *UI = dyn_cast<Instruction>(U); UI && UI != I && Created.count(UI))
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
        if (auto *OI = dyn_cast<Instruction>(Op); OI && Created.count(OI) && Live.insert(OI).second)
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
  const BlockFrequencyInfo &BFI;
  const BranchProbabilityInfo &BPI;
  Type *Int64;
  DenseMap<const BasicBlock *, BlockCharge> Charges;
  DenseMap<const BasicBlock *, SmallVector<Instruction *, 4>> ObservationPoints;
  std::optional<ChargePotentials> Potentials;
  DenseMap<const BasicBlock *, Pending> Entry, Exit;
  DenseMap<const BasicBlock *, std::pair<PHINode *, PHINode *>> Phis;
  SmallPtrSet<const BasicBlock *, 16> AddedAtTop;
  std::vector<std::unique_ptr<CountedLoop>> Counted_;
  DenseMap<const BasicBlock *, CountedLoop *> HeaderLoop;                   // by header
  DenseMap<const BasicBlock *, SmallVector<CountedLoop *, 2>> LoopsOf;      // by member block
  std::map<std::tuple<BasicBlock *, Value *, Value *, uint64_t, uint64_t>, Pending> EdgeValues;
  SmallSetVector<Instruction *, 64> Created;
};

} // namespace

void meterFunction(Function &F, const MeteringRuntime &Runtime, const BlockFrequencyInfo &BFI,
                   const BranchProbabilityInfo &BPI, const LoopInfo &LI) {
  FunctionMeter(F, Runtime, BFI, BPI, LI).run();
}

} // namespace drovane
