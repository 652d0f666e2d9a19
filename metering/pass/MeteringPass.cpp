//===- MeteringPass.cpp - Fuel and signature charges ----------------------===//
//
// The module-level part of the metering: the references to the runtime, the
// choice of the functions to meter and of the placement that instruments each
// (FunctionMeter.h, or the reference NaivePlacement.h with
// -drovane-metering-placement=naive), the removal of memory-effect attributes,
// verification, and the mark that makes a second run do nothing.
//
//===----------------------------------------------------------------------===//
#include "MeteringPass.h"

#include <string>

#include "FunctionMeter.h"
#include "NaivePlacement.h"
#include "llvm/ADT/Triple.h"
#include "llvm/Analysis/BlockFrequencyInfo.h"
#include "llvm/Analysis/BranchProbabilityInfo.h"
#include "llvm/Analysis/LoopInfo.h"
#include "llvm/Analysis/TargetLibraryInfo.h"
#include "llvm/IR/DiagnosticInfo.h"
#include "llvm/IR/InstIterator.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/IR/Verifier.h"
#include "llvm/Support/CommandLine.h"
#include "llvm/Support/ErrorHandling.h"
#include "llvm/Support/raw_ostream.h"

using namespace llvm;

namespace drovane {

namespace {

enum class Placement { Optimised, Naive };

// Both placements charge the same blocks with the same costs and constants and
// leave the same counts at every settlement; the naive one is the reference the
// optimised one is tested against. clang parses -mllvm before it loads pass
// plug-ins, so the option needs the pass loaded as a plug-in of clang first:
//   -Xclang -load -Xclang DrovaneMeteringPass.so
//   -fpass-plugin=DrovaneMeteringPass.so
//   -mllvm -drovane-metering-placement=naive
// (opt: -load= and -load-pass-plugin= with the same file).
cl::opt<Placement> PlacementOption(
    "drovane-metering-placement",
    cl::desc("Where the metering pass adds the block charges"),
    cl::init(Placement::Optimised),
    cl::values(
        clEnumValN(
            Placement::Optimised, "optimised",
            "in registers, flushed where they can be observed (the default)"),
        clEnumValN(
            Placement::Naive, "naive",
            "every block at its entry, a settlement before every return")));

constexpr StringLiteral MeteredMarker = "drovane.metered";
constexpr StringLiteral CommitName = "__commit_tls";
constexpr StringLiteral CheckFuelName = "__check_fuel";
constexpr StringLiteral FuelCounterName = "__thread_local_fuel_used";
constexpr StringLiteral SignatureCounterName =
    "__thread_local_runtime_signature";

bool isRuntimeFunction(const Function &F) {
  return F.getName() == CommitName || F.getName() == CheckFuelName;
}

void reportUnsupported(const Function &F, const Twine &What) {
  F.getContext().diagnose(
      DiagnosticInfoUnsupported(F, "cannot be metered: " + What));
}

// A construct the instrumentation cannot meter exactly, or null when there is
// none.
const char *unsupportedConstruct(const Function &F) {
  if (F.hasFnAttribute(Attribute::Naked))
    return "naked function (no code of its own can be added)";
  for (const Instruction &I : instructions(F)) {
    if (isa<CallBrInst>(I))
      return "asm goto (callbr)";
    if (isa<FuncletPadInst>(I) || isa<CatchSwitchInst>(I) ||
        isa<CatchReturnInst>(I) || isa<CleanupReturnInst>(I))
      return "funclet-based exception handling";
    if (const auto *CI = dyn_cast<CallInst>(&I); CI && CI->isMustTailCall())
      return "musttail call (no settlement can precede the return)";
  }
  return nullptr;
}

GlobalVariable *threadCounter(Module &M, StringRef Name) {
  Type *Int64 = Type::getInt64Ty(M.getContext());
  GlobalVariable *Counter = M.getGlobalVariable(Name);
  if (Counter == nullptr) {
    Counter = new GlobalVariable(
        M, Int64, /*isConstant=*/false, GlobalValue::ExternalLinkage,
        /*Initializer=*/nullptr, Name, /*InsertBefore=*/nullptr,
        GlobalValue::InitialExecTLSModel);
    Counter->setVisibility(GlobalValue::HiddenVisibility);
    Counter->setDSOLocal(true);
  }
  if (Counter->getValueType() != Int64 || !Counter->isThreadLocal())
    report_fatal_error("metering: " + Name +
                       " is not a 64-bit thread-local variable");
  return Counter;
}

MeteringRuntime declareRuntime(Module &M) {
  LLVMContext &Ctx = M.getContext();
  FunctionCallee Commit =
      M.getOrInsertFunction(CommitName, Type::getVoidTy(Ctx));
  auto *CommitFn = dyn_cast<Function>(Commit.getCallee());
  if (CommitFn == nullptr || !CommitFn->getReturnType()->isVoidTy() ||
      CommitFn->arg_size() != 0)
    report_fatal_error("metering: __commit_tls is declared with another type");
  if (CommitFn->isDeclaration()) {
    CommitFn->setVisibility(GlobalValue::HiddenVisibility);
    CommitFn->setDSOLocal(true);
    CommitFn->addFnAttr(Attribute::NoUnwind);
  }
  return {threadCounter(M, FuelCounterName),
          threadCounter(M, SignatureCounterName), Commit};
}

// Attributes that would let code generation move the counter updates across a
// call, or let a call of a metered function be executed speculatively, merged
// or dropped.
constexpr Attribute::AttrKind MemoryEffects[] = {
    Attribute::ReadNone,
    Attribute::ReadOnly,
    Attribute::WriteOnly,
    Attribute::ArgMemOnly,
    Attribute::InaccessibleMemOnly,
    Attribute::InaccessibleMemOrArgMemOnly,
    Attribute::Speculatable};

// Functions whose memory effects may hide a settlement: every function of the
// module except intrinsics and recognised C library functions, which never
// reach metered code.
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
      if (Call == nullptr || Call->isInlineAsm())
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
    if (F.isDeclaration() || F.hasAvailableExternallyLinkage() ||
        isRuntimeFunction(F))
      continue;
    if (const char *Construct = unsupportedConstruct(F)) {
      reportUnsupported(F, Construct);
      continue;
    }
    if (PlacementOption == Placement::Naive)
      meterFunctionNaively(F, Runtime);
    else
      meterFunction(F, Runtime, FAM.getResult<BlockFrequencyAnalysis>(F),
                    FAM.getResult<BranchProbabilityAnalysis>(F),
                    FAM.getResult<LoopAnalysis>(F));
    FAM.invalidate(F, PreservedAnalyses::none());
    std::string Problems;
    raw_string_ostream OS(Problems);
    if (verifyFunction(F, &OS))
      report_fatal_error("metering: function " + F.getName() +
                         " does not verify after instrumentation:\n" +
                         OS.str());
  }

  // A module that defines no metered function (only data) keeps no declaration
  // of the counters: an unused external thread-local declaration is emitted as
  // a plain undefined symbol, which the linker then refuses against the
  // thread-local definition.
  for (GlobalVariable *Counter : {Runtime.FuelUsed, Runtime.SignatureUsed})
    if (Counter->isDeclaration() && Counter->use_empty())
      Counter->eraseFromParent();

  TargetLibraryInfoImpl TLII(Triple(M.getTargetTriple()));
  TargetLibraryInfo TLI(TLII);
  stripMemoryEffects(M, TLI);

  LLVMContext &Ctx = M.getContext();
  M.getOrInsertNamedMetadata(MeteredMarker)
      ->addOperand(MDNode::get(
          Ctx, MDString::get(Ctx, "block charges and settlements")));

  std::string Problems;
  raw_string_ostream OS(Problems);
  if (verifyModule(M, &OS))
    report_fatal_error(
        Twine("metering: the module does not verify after instrumentation:\n") +
        OS.str());
  return PreservedAnalyses::none();
}

} // namespace drovane
