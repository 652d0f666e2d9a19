//===- MeteringPass.cpp - Fuel and signature charges for every block ------===//
//
// For each metered function:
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
// The CFG itself is never changed: no block is split or added. Afterwards the PHIs and
// additions are simplified (most PHIs have one distinct incoming value), memory-effect
// attributes are stripped so that code generation keeps the counter updates on their side of
// every call, and the module is verified.
//
//===----------------------------------------------------------------------===//
#include "MeteringPass.h"

#include <string>
#include <vector>

#include "BlockCharge.h"
#include "ChargePotentials.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SetVector.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Analysis/BlockFrequencyInfo.h"
#include "llvm/Analysis/BranchProbabilityInfo.h"
#include "llvm/Analysis/InstructionSimplify.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/CFG.h"
#include "llvm/IR/DebugInfoMetadata.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/Dominators.h"
#include "llvm/IR/IRBuilder.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/IntrinsicInst.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace drovane {

namespace {

constexpr StringLiteral MeteredMarker = "drovane.metered";
constexpr StringLiteral CommitName = "__commit_tls";
constexpr StringLiteral CheckFuelName = "__check_fuel";
constexpr StringLiteral FuelCounterName = "__thread_local_fuel_used";
constexpr StringLiteral SignatureCounterName = "__thread_local_runtime_signature";

// What the instrumentation refers to in the module.
struct MeteringRuntime {
  GlobalVariable *FuelUsed;
  GlobalVariable *SignatureUsed;
  FunctionCallee Commit;
};

// The pending pair of SSA values: fuel and signature.
struct Pending {
  Value *Fuel;
  Value *Signature;
};

bool isRuntimeFunction(const Function &F) {
  return F.getName() == CommitName || F.getName() == CheckFuelName;
}

void reportUnsupported(const Function &F, const Twine &What) {
  F.getContext().diagnose(
      DiagnosticInfoUnsupported(F, "cannot be metered: " + What));
}

// A construct the instrumentation cannot meter exactly, or null when there is none.
const char *unsupportedConstruct(const Function &F) {
  if (F.hasFnAttribute(Attribute::Naked))
    return "naked function (no code of its own can be added)";
  for (const Instruction &I : instructions(F)) {
    if (isa<CallBrInst>(I))
      return "asm goto (callbr)";
    if (isa<FuncletPadInst>(I) || isa<CatchSwitchInst>(I) || isa<CatchReturnInst>(I) ||
        isa<CleanupReturnInst>(I))
      return "funclet-based exception handling";
    if (const auto *CI = dyn_cast<CallInst>(&I); CI && CI->isMustTailCall())
      return "musttail call (no settlement can precede the return)";
  }
  return nullptr;
}

// Whether a call may let the pending charge be observed: by reaching metered code (which
// settles at its returns), by unwinding out of this function, or by ending the process through
// metered code. Only intrinsics that do none of these are left out; everything else is flushed.
bool mayObservePending(const CallBase &Call) {
  if (isa<InvokeInst>(Call))
    return true;
  const Function *Callee = Call.getCalledFunction();
  if (Callee == nullptr || !Callee->isIntrinsic())
    return true;
  if (isa<DbgInfoIntrinsic>(Call) || isa<MemIntrinsic>(Call))
    return false;
  if (cast<IntrinsicInst>(Call).isAssumeLikeIntrinsic())
    return false;
  // Pure intrinsics (arithmetic, bit counting, min/max, ...) are lowered to instructions.
  return !(Callee->doesNotAccessMemory() && Callee->doesNotThrow());
}

bool isObservationPoint(const Instruction &I) {
  if (isa<ReturnInst>(I) || isa<ResumeInst>(I))
    return true;
  if (const auto *Call = dyn_cast<CallBase>(&I))
    return mayObservePending(*Call);
  return false;
}

bool isZero(const Value *V) {
  const auto *C = dyn_cast<ConstantInt>(V);
  return C != nullptr && C->isZero();
}

// Meters one function. Construct, then run() once.
class FunctionMeter {
public:
  FunctionMeter(Function &F, const MeteringRuntime &Runtime, const BlockFrequencyInfo &BFI,
                const BranchProbabilityInfo &BPI)
      : F(F), Runtime(Runtime), Int64(Type::getInt64Ty(F.getContext())) {
    uint64_t Index = 0;
    for (BasicBlock &BB : F) {
      Charges[&BB] = {blockCost(BB), blockConstant(F.getName(), Index++)};
      for (Instruction &I : BB)
        if (isObservationPoint(I))
          ObservationPoints[&BB].push_back(&I);
    }
    // Edges out of a block that flushes carry a constant whatever the tree, so they make the
    // cheapest chords; the others are ranked by their estimated frequency.
    Potentials.emplace(F, Charges, [&](const BasicBlock *From, const BasicBlock *To) {
      if (ObservationPoints.count(From))
        return uint64_t(0);
      uint64_t Frequency = (BFI.getBlockFreq(From) * BPI.getEdgeProbability(From, To))
                               .getFrequency();
      return Frequency == UINT64_MAX ? Frequency : Frequency + 1;
    });
  }

  void run() {
    for (BasicBlock &BB : F)
      Entry[&BB] = entryValues(BB);
    for (BasicBlock &BB : F)
      Exit[&BB] = flushObservationPoints(BB);
    for (BasicBlock &BB : F)
      completePhis(BB);
    simplify();
  }

private:
  Constant *constant(uint64_t V) const { return ConstantInt::get(Int64, V); }

  // "0 pending" at a point of \p BB, in the register form "pending - potential".
  Pending nothingPending(const BasicBlock &BB) const {
    BlockCharge P = Potentials->potential(&BB);
    return {constant(0 - P.Cost), constant(P.Constant)};
  }

  void track(Value *V) {
    if (auto *I = dyn_cast<Instruction>(V))
      Created.insert(I);
  }

  void markNoSanitize(Instruction *I) {
    I->setMetadata("nosanitize", MDNode::get(F.getContext(), None));
  }

  // The register values on entry to \p BB. The entry block starts with its own charge pending;
  // a block without predecessors never runs and starts with nothing pending.
  Pending entryValues(BasicBlock &BB) {
    if (&BB == &F.getEntryBlock()) {
      BlockCharge C = Charges[&BB], P = Potentials->potential(&BB);
      return {constant(C.Cost - P.Cost), constant(C.Constant ^ P.Constant)};
    }
    if (pred_empty(&BB))
      return nothingPending(BB);
    unsigned Incoming = std::distance(pred_begin(&BB), pred_end(&BB));
    PHINode *Fuel = PHINode::Create(Int64, Incoming, "fuel.pending", &BB.front());
    PHINode *Signature = PHINode::Create(Int64, Incoming, "signature.pending", &BB.front());
    Created.insert(Fuel);
    Created.insert(Signature);
    return {Fuel, Signature};
  }

  // A call without a location in a function with debug information fails verification.
  void ensureDebugLocation(IRBuilder<> &B) {
    if (!B.getCurrentDebugLocation())
      if (DISubprogram *SP = F.getSubprogram())
        B.SetCurrentDebugLocation(DILocation::get(F.getContext(), 0, 0, SP));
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
      if (isa<ReturnInst>(Point)) {
        CallInst *Commit = B.CreateCall(Runtime.Commit);
        Commit->setDoesNotThrow();
      }
    }
    return Current;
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

  // Fills the PHIs of \p BB: the predecessor's end values plus the edge's chord charge, the
  // addition placed before the predecessor's terminator. One value per distinct predecessor,
  // as a PHI requires.
  void completePhis(BasicBlock &BB) {
    auto *Fuel = dyn_cast<PHINode>(Entry[&BB].Fuel);
    if (Fuel == nullptr || Fuel->getParent() != &BB || !Created.count(Fuel))
      return;
    auto *Signature = cast<PHINode>(Entry[&BB].Signature);
    DenseMap<BasicBlock *, Pending> PerPredecessor;
    for (BasicBlock *Pred : predecessors(&BB)) {
      auto [It, Inserted] = PerPredecessor.try_emplace(Pred);
      if (Inserted) {
        BlockCharge Edge = Potentials->edgeCharge(Pred, &BB);
        IRBuilder<> B(Pred->getTerminator());
        Pending Out = Exit[Pred];
        It->second = {B.CreateAdd(Out.Fuel, constant(Edge.Cost), "fuel.edge"),
                      B.CreateXor(Out.Signature, constant(Edge.Constant), "signature.edge")};
        track(It->second.Fuel);
        track(It->second.Signature);
      }
      Fuel->addIncoming(It->second.Fuel, Pred);
      Signature->addIncoming(It->second.Signature, Pred);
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
  Type *Int64;
  DenseMap<const BasicBlock *, BlockCharge> Charges;
  DenseMap<const BasicBlock *, SmallVector<Instruction *, 4>> ObservationPoints;
  Optional<ChargePotentials> Potentials;
  DenseMap<const BasicBlock *, Pending> Entry, Exit;
  SmallSetVector<Instruction *, 64> Created;
};

GlobalVariable *threadCounter(Module &M, StringRef Name) {
  Type *Int64 = Type::getInt64Ty(M.getContext());
  GlobalVariable *Counter = M.getGlobalVariable(Name);
  if (Counter == nullptr) {
    Counter = new GlobalVariable(M, Int64, /*isConstant=*/false, GlobalValue::ExternalLinkage,
                                 /*Initializer=*/nullptr, Name, /*InsertBefore=*/nullptr,
                                 GlobalValue::InitialExecTLSModel);
    Counter->setVisibility(GlobalValue::HiddenVisibility);
    Counter->setDSOLocal(true);
  }
  if (Counter->getValueType() != Int64 || !Counter->isThreadLocal())
    report_fatal_error("metering: " + Name + " is not a 64-bit thread-local variable");
  return Counter;
}

MeteringRuntime declareRuntime(Module &M) {
  LLVMContext &Ctx = M.getContext();
  FunctionCallee Commit = M.getOrInsertFunction(CommitName, Type::getVoidTy(Ctx));
  auto *CommitFn = dyn_cast<Function>(Commit.getCallee());
  if (CommitFn == nullptr || !CommitFn->getReturnType()->isVoidTy() || CommitFn->arg_size() != 0)
    report_fatal_error("metering: __commit_tls is declared with another type");
  if (CommitFn->isDeclaration()) {
    CommitFn->setVisibility(GlobalValue::HiddenVisibility);
    CommitFn->setDSOLocal(true);
    CommitFn->addFnAttr(Attribute::NoUnwind);
  }
  return {threadCounter(M, FuelCounterName), threadCounter(M, SignatureCounterName), Commit};
}

// Attributes that would let code generation move the counter updates across a call, or let a
// call of a metered function be executed speculatively, merged or dropped.
constexpr Attribute::AttrKind MemoryEffects[] = {
    Attribute::ReadNone,    Attribute::ReadOnly,
    Attribute::WriteOnly,   Attribute::ArgMemOnly,
    Attribute::InaccessibleMemOnly, Attribute::InaccessibleMemOrArgMemOnly,
    Attribute::Speculatable};

// Functions whose memory effects may hide a settlement: every function of the module except
// intrinsics and recognised C library functions, which never reach metered code.
bool mayBeMetered(const Function &F, const TargetLibraryInfo &TLI) {
  if (F.isIntrinsic())
    return false;
  LibFunc Known;
  return !F.isDeclaration() || !TLI.getLibFunc(F, Known);
}

void stripMemoryEffects(Module &M, const TargetLibraryInfo &TLI) {
  for (Function &F : M) {
    if (mayBeMetered(F, TLI))
      for (Attribute::AttrKind Kind : MemoryEffects)
        F.removeFnAttr(Kind);
    for (Instruction &I : instructions(F)) {
      auto *Call = dyn_cast<CallBase>(&I);
      if (Call == nullptr)
        continue;
      const Function *Callee = Call->getCalledFunction();
      if (Callee != nullptr && !mayBeMetered(*Callee, TLI))
        continue;
      for (Attribute::AttrKind Kind : MemoryEffects)
        Call->removeFnAttr(Kind);
    }
  }
}

} // namespace

PreservedAnalyses MeteringPass::run(Module &M, ModuleAnalysisManager &MAM) {
  if (M.getNamedMetadata(MeteredMarker) != nullptr)
    return PreservedAnalyses::all();

  MeteringRuntime Runtime = declareRuntime(M);
  FunctionAnalysisManager &FAM =
      MAM.getResult<FunctionAnalysisManagerModuleProxy>(M).getManager();

  for (Function &F : M) {
    if (F.isDeclaration() || F.hasAvailableExternallyLinkage() || isRuntimeFunction(F))
      continue;
    if (const char *Construct = unsupportedConstruct(F)) {
      reportUnsupported(F, Construct);
      continue;
    }
    FunctionMeter Meter(F, Runtime, FAM.getResult<BlockFrequencyAnalysis>(F),
                        FAM.getResult<BranchProbabilityAnalysis>(F));
    Meter.run();
    FAM.invalidate(F, PreservedAnalyses::none());
    std::string Problems;
    raw_string_ostream OS(Problems);
    if (verifyFunction(F, &OS))
      report_fatal_error("metering: function " + F.getName() +
                         " does not verify after instrumentation:\n" + OS.str());
  }

  TargetLibraryInfoImpl TLII(Triple(M.getTargetTriple()));
  TargetLibraryInfo TLI(TLII);
  stripMemoryEffects(M, TLI);

  LLVMContext &Ctx = M.getContext();
  M.getOrInsertNamedMetadata(MeteredMarker)
      ->addOperand(MDNode::get(Ctx, MDString::get(Ctx, "block charges and settlements")));

  std::string Problems;
  raw_string_ostream OS(Problems);
  if (verifyModule(M, &OS))
    report_fatal_error(Twine("metering: the module does not verify after instrumentation:\n") +
                       OS.str());
  return PreservedAnalyses::none();
}

} // namespace drovane
