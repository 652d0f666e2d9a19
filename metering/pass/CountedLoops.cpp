//===- CountedLoops.cpp - Loops counted by an induction -------------------===//
//
// The trips are recovered from the distance the induction travelled, which is k
// * step modulo 2^64 for k trips. With step = odd * 2^t, multiplying the
// distance by the odd part's inverse modulo 2^64 leaves k * 2^t modulo 2^64,
// and a logical shift right by t leaves k, exact for every k below 2^(64 - t).
// The steps accepted have t at most 8, which leaves 2^56 trips: years of one
// loop that never returns. A signed division would be exact only while k *
// |step| stays below 2^63, which a large step (a hash's Weyl increment, say)
// leaves after a few trips.
//
//===----------------------------------------------------------------------===//
#include "CountedLoops.h"

#include <cassert>

#include "EdgeBlocks.h"
#include "llvm/ADT/STLExtras.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/Constants.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"

using namespace llvm;

namespace drovane {

namespace {

// A step with more trailing zeros (a walk over pages, say) leaves too few bits
// to count its trips with; its loop is charged on its back edge instead.
constexpr unsigned MaxStepTrailingZeros = 8;

// The step of \p Phi, a PHI of the header of \p L, if it is a 64-bit induction
// variable stepped by a constant on the back edge, [P + C, latch] or [gep P, C,
// latch], and that constant has at most MaxStepTrailingZeros trailing zeros;
// else 0. Its start on every entering edge must be a value: an undefined start
// (which a variable unused on some path may get) would count nothing reliable.
int64_t inductionStep(PHINode &Phi, const Loop &L) {
  const DataLayout &DL = Phi.getModule()->getDataLayout();
  Type *Ty = Phi.getType();
  if (!(Ty->isIntegerTy(64) ||
        (Ty->isPointerTy() && DL.getPointerTypeSizeInBits(Ty) == 64)))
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
  // A scalable vector's size is known only at run time: no constant step.
  if (auto *Gep = dyn_cast<GetElementPtrInst>(Next);
      Gep && Gep->getPointerOperand() == &Phi && Gep->getNumIndices() == 1 &&
      Gep->getSourceElementType()->isSized() &&
      !DL.getTypeAllocSize(Gep->getSourceElementType()).isScalable())
    if (auto *C = dyn_cast<ConstantInt>(Gep->getOperand(1));
        C && C->getBitWidth() <= 64)
      Step = static_cast<uint64_t>(C->getSExtValue()) *
             DL.getTypeAllocSize(Gep->getSourceElementType()).getFixedSize();
  if (Step == 0 || countTrailingZeros(Step) > MaxStepTrailingZeros)
    return 0;
  return static_cast<int64_t>(Step);
}

// The inverse of the odd number \p Odd modulo 2^64, by Newton's iteration: x =
// Odd is right in its low 3 bits (an odd square is 1 modulo 8), and every step
// doubles the bits that are right.
uint64_t oddInverse(uint64_t Odd) {
  assert((Odd & 1) == 1 && "only an odd number has an inverse modulo 2^64");
  uint64_t X = Odd;
  for (int I = 0; I < 5; ++I)
    X *= 2 - Odd * X;
  assert(X * Odd == 1 && "the inverse is right in all 64 bits");
  return X;
}

// Whether the loop calls nothing that could observe the pending charge and
// every edge out of it can take a block of its own.
bool isClosed(const Loop &L, const ObservationPointMap &ObservationPoints) {
  for (BasicBlock *BB : L.blocks()) {
    if (ObservationPoints.count(BB))
      return false;
    for (BasicBlock *Succ : successors(BB))
      if (!L.contains(Succ) && !canSplit(BB, Succ))
        return false;
  }
  return true;
}

} // namespace

CountedLoops::CountedLoops(const LoopInfo &LI,
                           const ObservationPointMap &ObservationPoints) {
  DenseMap<const Loop *, Carrier *> CarrierOfLoop;
  for (const Loop *L : LI.getLoopsInPreorder()) {
    BasicBlock *Header = L->getHeader(), *Latch = L->getLoopLatch();
    if (Latch == nullptr || !isClosed(*L, ObservationPoints))
      continue;
    for (PHINode &Phi : Header->phis()) {
      int64_t Step = inductionStep(Phi, *L);
      if (Step == 0)
        continue;
      auto Counted = std::make_unique<CountedLoop>(
          CountedLoop{Header, Latch, &Phi, Step, L});
      for (BasicBlock *BB : L->blocks())
        ByMember[BB].push_back(Counted.get());
      ByHeader[Header] = Counted.get();
      const Loop *Outermost = L;
      for (const Loop *Outer = L->getParentLoop(); Outer;
           Outer = Outer->getParentLoop())
        if (isClosed(*Outer, ObservationPoints))
          Outermost = Outer;
      Carrier *&C = CarrierOfLoop[Outermost];
      if (C == nullptr) {
        Carriers.push_back(std::make_unique<Carrier>(Carrier{Outermost, {}}));
        C = Carriers.back().get();
        for (BasicBlock *BB : Outermost->blocks())
          CarrierByMember[BB] = C;
      }
      Counted->CarriedBy = C;
      Counted->Slot = C->Loops.size();
      C->Loops.push_back(Counted.get());
      Loops.push_back(std::move(Counted));
      break;
    }
  }
}

CountedLoop *CountedLoops::headedBy(const BasicBlock *BB) const {
  auto It = ByHeader.find(BB);
  return It == ByHeader.end() ? nullptr : It->second;
}

ArrayRef<CountedLoop *> CountedLoops::containing(const BasicBlock *BB) const {
  auto It = ByMember.find(BB);
  if (It == ByMember.end())
    return {};
  return It->second;
}

Carrier *CountedLoops::carrierOf(const BasicBlock *BB) const {
  auto It = CarrierByMember.find(BB);
  return It == CarrierByMember.end() ? nullptr : It->second;
}

Carrier *CountedLoops::carrierLeft(const BasicBlock *From,
                                   const BasicBlock *To) const {
  Carrier *C = carrierOf(From);
  return C != nullptr && carrierOf(To) != C ? C : nullptr;
}

SmallVector<CountedLoop *, 2>
CountedLoops::loopsLeft(const BasicBlock *From, const BasicBlock *To) const {
  SmallVector<CountedLoop *, 2> Left;
  ArrayRef<CountedLoop *> Inside = containing(To);
  for (CountedLoop *L : containing(From))
    if (!is_contained(Inside, L))
      Left.push_back(L);
  return Left;
}

bool CountedLoops::isBackEdge(const BasicBlock *From,
                              const BasicBlock *To) const {
  CountedLoop *L = headedBy(To);
  return L != nullptr && L->Latch == From;
}

void CountedLoops::addEdgeBlock(BasicBlock *Edge, const BasicBlock *From,
                                const BasicBlock *To) {
  assert(!ByMember.count(Edge) && !CarrierByMember.count(Edge) &&
         "an edge block is added once");
  SmallVector<CountedLoop *, 2> Left = loopsLeft(From, To), Shared;
  for (CountedLoop *L : containing(From))
    if (!is_contained(Left, L))
      Shared.push_back(L);
  if (!Shared.empty())
    ByMember[Edge] = Shared;
  if (Carrier *Around = carrierOf(From);
      Around != nullptr && !carrierLeft(From, To))
    CarrierByMember[Edge] = Around;
  if (CountedLoop *L = headedBy(To); L != nullptr && L->Latch == From)
    L->Latch = Edge;
}

Value *tripCount(IRBuilder<> &B, Value *Travelled, int64_t Step,
                 SmallVectorImpl<Value *> &Made) {
  Type *Int64 = B.getInt64Ty();
  uint64_t Odd = static_cast<uint64_t>(Step);
  unsigned Shift = countTrailingZeros(Odd);
  Odd >>= Shift;
  Value *Trips = B.CreateMul(
      Travelled, ConstantInt::get(Int64, oddInverse(Odd)), "trips.scaled");
  Made.push_back(Trips);
  if (Shift != 0) {
    Trips = B.CreateLShr(Trips, Shift, "trips");
    Made.push_back(Trips);
  }
  return Trips;
}

} // namespace drovane
