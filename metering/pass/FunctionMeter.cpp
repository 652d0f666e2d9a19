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
// A counted loop inside a larger loop that makes no call either (its carrier: the outermost
// such loop, whose exits can take blocks of their own) does not even charge at its exits:
// there it only adds the distance its induction went to a register that the carrier carries
// round, one per counted loop inside, and the carrier's exits turn the sums into trips and
// charges. Nothing can observe the pending charge inside the carrier, so that is exact where
// it matters; the search's inner loops then cost an addition or two per exit instead of a
// dozen.
//
// A 64-bit constant folded in by a block that most trips of its loop skip is materialised in
// that block, not kept in a register for the whole loop (signatureConstant).
//
// Afterwards the PHIs and additions are simplified (most PHIs have one distinct incoming
// value) and the ones that no counter update uses are deleted.
//
//===----------------------------------------------------------------------===//
#include "FunctionMeter.h"

#include <cassert>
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
#include "llvm/ADT/Triple.h"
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
#include "llvm/Support/MathExtras.h"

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

// The pending pair of SSA values, fuel and signature, and inside a carrier (see below) the
// distances its counted loops' inductions travelled since it was entered, one per loop.
struct Pending {
  Value *Fuel;
  Value *Signature;
  SmallVector<Value *, 2> Distances;
};

struct Carrier;

// A loop whose trips an induction variable counts (see the file comment).
struct CountedLoop {
  BasicBlock *Header;
  BasicBlock *Latch;           // the source of the only back edge
  PHINode *Induction;          // in the header: [start, entering], [induction + step, latch]
  int64_t Step;                // per trip, in bytes for a pointer
  const Loop *L;
  PHINode *Start = nullptr;    // the induction's value on entry to the loop
  Carrier *CarriedBy = nullptr; // where its trips are charged
  unsigned Slot = 0;           // its distance's position in Pending::Distances
};

// The outermost loop around counted loops that is free of observation points and whose exits
// can take blocks of their own. The counted loops inside add their inductions' distances at
// their own exits; only the carrier's exits turn them into charges.
struct Carrier {
  const Loop *L;
  SmallVector<CountedLoop *, 2> Loops;
};

// A counted loop's trips are recovered from its induction's distance modulo 2^64 (see
// addTrips), which is exact for fewer than 2^(64 - t) trips when the step is an odd number
// times 2^t. With t at most 8 that is 2^56 trips, years of one loop that never returns; a
// step with more trailing zeros (a walk over pages, say) is charged on its back edge instead.
constexpr unsigned MaxStepTrailingZeros = 8;

// The step of \p Phi, a PHI of the header of \p Loop, if it is a 64-bit induction variable
// stepped by a constant on the back edge: [P + C, latch] or [gep P, C, latch]; else 0. Its
// start on every entering edge must be a value: an undefined start (which a variable unused
// on some path may get) would count nothing reliable. The step is taken modulo 2^64.
int64_t inductionStep(PHINode &Phi, const Loop &L) {
  const DataLayout &DL = Phi.getModule()->getDataLayout();
  Type *Ty = Phi.getType();
  if (!(Ty->isIntegerTy(64) || (Ty->isPointerTy() && DL.getPointerTypeSizeInBits(Ty) == 64)))
    return 0;
  for (unsigned I = 0; I < Phi.getNumIncomingValues(); ++I)
    if (isa<UndefValue>(Phi.getIncomingValue(I)))
      return 0;
  Value *Next = Phi.getIncomingValueForBlock(L.getLoopLatch());
  uint64_t Step = 0;
  if (auto *Add = dyn_cast<BinaryOperator>(Next);
      Add && Add->getOpcode() == Instruction::Add && Add->getOperand(0) == &Phi)
    if (auto *C = dyn_cast<ConstantInt>(Add->getOperand(1)))
      Step = C->getZExtValue();
  if (auto *Gep = dyn_cast<GetElementPtrInst>(Next);
      Gep && Gep->getPointerOperand() == &Phi && Gep->getNumIndices() == 1 &&
      Gep->getSourceElementType()->isSized())
    if (auto *C = dyn_cast<ConstantInt>(Gep->getOperand(1)); C && C->getBitWidth() <= 64)
      Step = static_cast<uint64_t>(C->getSExtValue()) *
             DL.getTypeAllocSize(Gep->getSourceElementType()).getFixedSize();
  if (Step == 0 || countTrailingZeros(Step) > MaxStepTrailingZeros)
    return 0;
  return static_cast<int64_t>(Step);
}

// The inverse of the odd number \p Odd modulo 2^64, by Newton's iteration: x = Odd is right in
// its low 3 bits (an odd square is 1 modulo 8), and every step doubles the bits that are right.
uint64_t oddInverse(uint64_t Odd) {
  assert((Odd & 1) == 1 && "only an odd number has an inverse modulo 2^64");
  uint64_t X = Odd;
  for (int I = 0; I < 5; ++I)
    X *= 2 - Odd * X;
  assert(X * Odd == 1 && "the inverse is right in all 64 bits");
  return X;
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
      : F(F), Runtime(Runtime), BFI(BFI), BPI(BPI), LI(LI),
        Int64(Type::getInt64Ty(F.getContext())) {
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
    keepCounterUpdatesWhole();
  }

private:
  Constant *constant(uint64_t V) const { return ConstantInt::get(Int64, V); }

  // Whether the loop calls nothing that could observe the pending charge and every edge out
  // of it can take a block of its own.
  bool isClosed(const Loop &L) const {
    for (BasicBlock *BB : L.blocks()) {
      if (ObservationPoints.count(BB))
        return false;
      for (BasicBlock *Succ : successors(BB))
        if (!L.contains(Succ) && !canSplit(BB, Succ))
          return false;
    }
    return true;
  }

  // Closed loops with one back edge and a 64-bit induction variable in the header stepped by a
  // constant; each is charged at the exits of its carrier, the outermost closed loop around it.
  void findCountedLoops(const LoopInfo &LI) {
    DenseMap<const Loop *, Carrier *> CarrierOfLoop;
    for (const Loop *L : LI.getLoopsInPreorder()) {
      BasicBlock *Header = L->getHeader(), *Latch = L->getLoopLatch();
      if (Latch == nullptr || !isClosed(*L))
        continue;
      for (PHINode &Phi : Header->phis()) {
        if (int64_t Step = inductionStep(Phi, *L)) {
          auto Counted =
              std::make_unique<CountedLoop>(CountedLoop{Header, Latch, &Phi, Step, L});
          for (BasicBlock *BB : L->blocks())
            LoopsOf[BB].push_back(Counted.get());
          HeaderLoop[Header] = Counted.get();
          const Loop *Outermost = L;
          for (const Loop *Outer = L->getParentLoop(); Outer; Outer = Outer->getParentLoop())
            if (isClosed(*Outer))
              Outermost = Outer;
          Carrier *&C = CarrierOfLoop[Outermost];
          if (C == nullptr) {
            Carriers.push_back(std::make_unique<Carrier>(Carrier{Outermost, {}}));
            C = Carriers.back().get();
            for (BasicBlock *BB : Outermost->blocks())
              CarrierOf[BB] = C;
          }
          Counted->CarriedBy = C;
          Counted->Slot = C->Loops.size();
          C->Loops.push_back(Counted.get());
          Counted_.push_back(std::move(Counted));
          break;
        }
      }
    }
  }

  // A loop that is its own carrier charges its trips at its exits directly: inside it, the
  // distance of its own induction is always 0.
  static bool isCarrierItself(const CountedLoop &L) { return L.CarriedBy->L == L.L; }

  Carrier *carrierOf(const BasicBlock *BB) const {
    auto It = CarrierOf.find(BB);
    return It == CarrierOf.end() ? nullptr : It->second;
  }

  // The carrier that the edge From -> To leaves, if any.
  Carrier *carrierLeft(const BasicBlock *From, const BasicBlock *To) const {
    Carrier *C = carrierOf(From);
    return C != nullptr && carrierOf(To) != C ? C : nullptr;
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
    return (BFI.getBlockFreq(From) * edgeProbability(From, To)).getFrequency();
  }

  // Whether the edge From -> To goes into a loop that does not contain From: to its header or
  // to a block that only jumps there.
  bool entersLoop(const BasicBlock *From, const BasicBlock *To) const {
    const BasicBlock *Header = To;
    const Loop *L = LI.getLoopFor(Header);
    if (L == nullptr || L->getHeader() != Header) {
      Header = To->getUniqueSuccessor();
      L = Header != nullptr ? LI.getLoopFor(Header) : nullptr;
    }
    return L != nullptr && L->getHeader() == Header && !L->contains(From);
  }

  // Whether the edge From -> To stays in the innermost loop of From and is not its back edge.
  bool staysInLoop(const BasicBlock *From, const BasicBlock *To) const {
    const Loop *L = LI.getLoopFor(From);
    return L == nullptr || (L->contains(To) && L->getHeader() != To);
  }

  // The static estimates take the test in front of a loop (is the list empty?) for about a
  // coin toss, and so the edge around the loop for as frequent as the way through it: the
  // tree would then keep the edge around and charge the way in. A loop's guard is rarely
  // false; its edge into the loop is taken as the likely one. (A loop's own exit or back edge
  // is no guard, even where the exit leads into the next loop.)
  BranchProbability edgeProbability(const BasicBlock *From, const BasicBlock *To) const {
    const auto *Branch = dyn_cast<BranchInst>(From->getTerminator());
    if (Branch != nullptr && Branch->isConditional() &&
        Branch->getSuccessor(0) != Branch->getSuccessor(1)) {
      const BasicBlock *Other = Branch->getSuccessor(Branch->getSuccessor(0) == To ? 1 : 0);
      if (!staysInLoop(From, To) || !staysInLoop(From, Other))
        return BPI.getEdgeProbability(From, To);
      bool Into = entersLoop(From, To);
      if (Into != entersLoop(From, Other))
        return Into ? BranchProbability(15, 16) : BranchProbability(1, 16);
    }
    return BPI.getEdgeProbability(From, To);
  }

  static bool canSplit(const BasicBlock *From, const BasicBlock *To) {
    const Instruction *Term = From->getTerminator();
    return (isa<BranchInst>(Term) || isa<SwitchInst>(Term)) && !To->isEHPad();
  }

  // Worth a block of its own: the addition and the jump there, taken with the edge, cost less
  // than the addition at the end of the source, made on every run of it.
  bool worthSplitting(const BasicBlock *From, const BasicBlock *To) const {
    uint64_t Taken = frequency(From, To);
    return canSplit(From, To) && Taken + Taken / 2 < frequency(From);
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
        if (!loopsLeft(&From, To).empty() || carrierLeft(&From, To) ||
            (!isZero(Potentials->edgeCharge(&From, To)) && worthSplitting(&From, To)))
          ToSplit.push_back({&From, To});
      }
    }
    for (auto [From, To] : ToSplit) {
      Carrier *Around = carrierLeft(From, To) ? nullptr : carrierOf(From);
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
      if (Around != nullptr)
        CarrierOf[Edge] = Around;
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

  // "0 pending" at a point of \p BB, in the register form "pending - potential", and no
  // distance travelled by the counted loops of its carrier.
  Pending nothingPending(const BasicBlock &BB) const {
    BlockCharge P = Potentials->potential(&BB);
    Pending Nothing{constant(0 - P.Cost), constant(P.Constant), {}};
    if (Carrier *C = carrierOf(&BB))
      Nothing.Distances.assign(C->Loops.size(), constant(0));
    return Nothing;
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
                    B.CreateXor(Out.Signature, signatureConstant(B, Edge.Constant),
                                "signature.edge")};
      track(It->second.first);
      track(It->second.second);
    }
    Out.Fuel = It->second.first;
    Out.Signature = It->second.second;
    return Out;
  }

  // The register values on entry to \p BB. The entry block starts with its own charge pending;
  // a block without predecessors never runs and starts with nothing pending. A block whose one
  // predecessor is in counted loops it is not in adds their inductions' distances to that
  // predecessor's; if it leaves their carrier as well, it charges the trips of all the
  // carrier's loops. A block with one predecessor whose edge needs an addition makes it at its
  // top.
  Pending entryValues(BasicBlock &BB) {
    if (&BB == &F.getEntryBlock()) {
      assert(carrierOf(&BB) == nullptr && "the entry block is in no loop");
      BlockCharge C = Charges[&BB], P = Potentials->potential(&BB);
      return {constant(C.Cost - P.Cost), constant(C.Constant ^ P.Constant), {}};
    }
    if (pred_empty(&BB))
      return nothingPending(BB);
    BasicBlock *Pred = BB.getUniquePredecessor();
    if (Pred != nullptr && Pred != &BB) {
      SmallVector<CountedLoop *, 2> Left = loopsLeft(Pred, &BB);
      Carrier *Leaving = carrierLeft(Pred, &BB);
      if (!Left.empty() || Leaving != nullptr) {
        assert(Entry.count(Pred) && !ObservationPoints.count(Pred) &&
               "a loop block's values are made before its exits' and stay to its end");
        IRBuilder<> B(&*BB.getFirstInsertionPt());
        Pending Values = Entry[Pred];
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
    PHINode *Fuel = PHINode::Create(Int64, Incoming, "fuel.pending", &BB.front());
    PHINode *Signature = PHINode::Create(Int64, Incoming, "signature.pending", &BB.front());
    Created.insert(Fuel);
    Created.insert(Signature);
    Pending Values{Fuel, Signature, {}};
    if (Carrier *C = carrierOf(&BB)) {
      for (CountedLoop *L : C->Loops) {
        if (isCarrierItself(*L)) {
          Values.Distances.push_back(constant(0));
          continue;
        }
        PHINode *Distance = PHINode::Create(Int64, Incoming, "induction.travelled", &BB.front());
        Created.insert(Distance);
        Values.Distances.push_back(Distance);
      }
    }
    Phis[&BB] = Values;
    if (auto It = HeaderLoop.find(&BB); It != HeaderLoop.end()) {
      CountedLoop &L = *It->second;
      L.Start = PHINode::Create(L.Induction->getType(), Incoming, "induction.start", &BB.front());
      Created.insert(L.Start);
    }
    if (Pred == nullptr || endsConstant(Pred) || uniqueCount(successors(Pred)) == 1 ||
        isZero(Potentials->edgeCharge(Pred, &BB)))
      return Values;
    AddedAtTop.insert(&BB);
    IRBuilder<> B(&*BB.getFirstInsertionPt());
    return addEdgeCharge(B, Values, Pred, &BB);
  }

  // The distance that the induction of the counted loop \p L went since the loop was entered,
  // made at \p B's insertion point on an exit from \p Exiting. When the exiting block computes
  // the induction's next value (as a loop whose test is at its end does), the distance is
  // taken from that value, which the loop's own test keeps live, and is one step too far.
  std::pair<Value *, bool> inductionDistance(IRBuilder<> &B, const CountedLoop &L,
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
    Now = opaqueCopy(B, Now);
    Value *Distance = B.CreateSub(Now, Start, "induction.distance");
    track(Distance);
    return {Distance, FromNext};
  }

  // \p Values after the exit from \p Exiting of the counted loop \p L, made at \p B's insertion
  // point: a loop that is its own carrier charges its trips, another adds the distance to
  // what its induction travelled in the carrier before.
  Pending leaveCountedLoop(IRBuilder<> &B, Pending Values, const CountedLoop &L,
                           const BasicBlock *Exiting) {
    auto [Distance, FromNext] = inductionDistance(B, L, Exiting);
    if (isCarrierItself(L))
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

  // \p Values plus the back edges that the counted loop \p L took while its induction
  // travelled \p Travelled (one trip less if \p OneStepTooFar): k trips, each the back edge's
  // charge; its constant is folded in when k is odd. The distance is k * step modulo 2^64;
  // with step = odd * 2^t, multiplying it by the odd part's inverse leaves k * 2^t modulo
  // 2^64, and a logical shift right by t leaves k, exact for k below 2^(64 - t), which the
  // choice of steps (inductionStep) leaves beyond any run. A division would be exact only
  // while k * |step| stays below 2^63, which a large step leaves after a few trips.
  Pending addTrips(IRBuilder<> &B, Pending Values, const CountedLoop &L, Value *Travelled,
                   bool OneStepTooFar) {
    if (isZero(Travelled))
      return Values;
    BlockCharge Trip = Potentials->edgeCharge(L.Latch, L.Header);
    uint64_t Step = static_cast<uint64_t>(L.Step);
    unsigned Shift = countTrailingZeros(Step);
    Value *Trips = B.CreateMul(Travelled, constant(oddInverse(Step >> Shift)), "trips.scaled");
    track(Trips);
    if (Shift != 0)
      Trips = B.CreateLShr(Trips, Shift, "trips");
    Value *TripsFuel = B.CreateMul(Trips, constant(Trip.Cost));
    if (OneStepTooFar)
      TripsFuel = B.CreateSub(TripsFuel, constant(Trip.Cost));
    Value *Fuel = B.CreateAdd(Values.Fuel, TripsFuel, "fuel.trips");
    // All ones when k is odd: -(k & 1), or with k + 1 trips counted, (k + 1 & 1) - 1.
    Value *Parity = B.CreateAnd(Trips, constant(1));
    Value *OddMask = OneStepTooFar ? B.CreateSub(Parity, constant(1)) : B.CreateNeg(Parity);
    Value *TripsSignature = B.CreateAnd(OddMask, constant(Trip.Constant));
    Value *Signature = B.CreateXor(Values.Signature, TripsSignature, "signature.trips");
    for (Value *V : {Trips, TripsFuel, Fuel, Parity, OddMask, TripsSignature, Signature})
      track(V);
    Values.Fuel = Fuel;
    Values.Signature = Signature;
    return Values;
  }

  // \p V through an empty assembly statement: the same register, but a value that no later
  // analysis can see through. Code generation's loop strength reduction would otherwise turn
  // a trip count made from the induction variable back into an addition on every trip.
  Value *opaqueCopy(IRBuilder<> &B, Value *V, const Twine &Name = "induction.now") {
    auto *Copy = InlineAsm::get(FunctionType::get(Int64, {Int64}, false), "", "=r,0",
                                /*hasSideEffects=*/false);
    CallInst *Call = B.CreateCall(Copy, {V}, Name);
    Call->setDoesNotAccessMemory();
    Call->setDoesNotThrow();
    track(Call);
    return Call;
  }

  // A block's constant as the operand of its signature update at \p B. A 64-bit constant
  // takes an instruction of its own to materialise, and code generation hoists that out of the
  // loop around it, to keep it in a register for the whole loop. For an addition the loop makes
  // on most trips that saves work; for one in a block that most trips skip (a rare branch of
  // the search's inner loops, say) it only takes a register from the loop, whose values then
  // spill. There the constant is materialised by an assembly statement that stays in its
  // block (x86-64 only; elsewhere it is left to code generation). Blocks made by this pass
  // have no frequency yet, and are all of the rare kind.
  Value *signatureConstant(IRBuilder<> &B, uint64_t Value64) {
    Value *Constant = constant(Value64);
    const BasicBlock *Block = B.GetInsertBlock();
    const Loop *L = LI.getLoopFor(Block);
    if (Triple(F.getParent()->getTargetTriple()).getArch() != Triple::x86_64 || L == nullptr ||
        isInt<32>(static_cast<int64_t>(Value64)) ||
        2 * frequency(Block) >= frequency(L->getHeader()))
      return Constant;
    auto *Materialise = InlineAsm::get(FunctionType::get(Int64, {Int64}, false),
                                       "movabsq $1, $0", "=r,i", /*hasSideEffects=*/true);
    CallInst *Call = B.CreateCall(Materialise, {Constant}, "signature.constant");
    Call->setDoesNotAccessMemory();
    Call->setDoesNotThrow();
    track(Call);
    return Call;
  }

  // Code generation folds "counter = counter + amount" into one instruction on memory, but
  // not after it has reassociated the amount's own additions with the load, which leaves a
  // load, two additions and a store. An amount that is not a constant therefore reaches the
  // update through an opaque copy; a constant one is folded into the instruction as it is.
  void keepCounterUpdatesWhole() {
    for (BinaryOperator *Update : CounterUpdates) {
      Value *Amount = Update->getOperand(1);
      if (isa<Constant>(Amount))
        continue;
      IRBuilder<> B(Update);
      Update->setOperand(1, opaqueCopy(B, Amount, "charge.amount"));
    }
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
    CounterUpdates.push_back(cast<BinaryOperator>(New));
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
  // the edge is the back edge of a counted loop, whose charge the loop's exits add. A carrier's
  // header starts its distances at 0 when entered from outside.
  void completePhis(BasicBlock &BB) {
    auto It = Phis.find(&BB);
    if (It == Phis.end())
      return;
    Pending &Values = It->second;
    auto Counted = HeaderLoop.find(&BB);
    Carrier *Around = carrierOf(&BB);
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
      cast<PHINode>(Values.Fuel)->addIncoming(Slot->second.Fuel, Pred);
      cast<PHINode>(Values.Signature)->addIncoming(Slot->second.Signature, Pred);
      bool FromInside = Around != nullptr && carrierOf(Pred) == Around;
      assert((Around == nullptr || FromInside || Around->L->getHeader() == &BB) &&
             "a carrier is entered at its header only");
      for (unsigned I = 0; I < Values.Distances.size(); ++I)
        if (auto *Distance = dyn_cast<PHINode>(Values.Distances[I]))
          Distance->addIncoming(FromInside ? Slot->second.Distances[I] : constant(0), Pred);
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
  const LoopInfo &LI;
  Type *Int64;
  DenseMap<const BasicBlock *, BlockCharge> Charges;
  DenseMap<const BasicBlock *, SmallVector<Instruction *, 4>> ObservationPoints;
  std::optional<ChargePotentials> Potentials;
  DenseMap<const BasicBlock *, Pending> Entry, Exit;
  DenseMap<const BasicBlock *, Pending> Phis; // the PHIs made at the top of a block
  SmallPtrSet<const BasicBlock *, 16> AddedAtTop;
  std::vector<std::unique_ptr<CountedLoop>> Counted_;
  DenseMap<const BasicBlock *, CountedLoop *> HeaderLoop;                   // by header
  DenseMap<const BasicBlock *, SmallVector<CountedLoop *, 2>> LoopsOf;      // by member block
  std::vector<std::unique_ptr<Carrier>> Carriers;
  DenseMap<const BasicBlock *, Carrier *> CarrierOf;                        // by member block
  using EdgeKey = std::tuple<BasicBlock *, Value *, Value *, uint64_t, uint64_t>;
  std::map<EdgeKey, std::pair<Value *, Value *>> EdgeValues; // fuel and signature after an edge
  SmallSetVector<Instruction *, 64> Created;
  std::vector<BinaryOperator *> CounterUpdates; // old counter (op) pending amount
};

} // namespace

void meterFunction(Function &F, const MeteringRuntime &Runtime, const BlockFrequencyInfo &BFI,
                   const BranchProbabilityInfo &BPI, const LoopInfo &LI) {
  FunctionMeter(F, Runtime, BFI, BPI, LI).run();
}

} // namespace drovane
