//===- PassRegistration.cpp - Plug-in entry point of the pass -------------===//
//
// clang -fpass-plugin= and opt -load-pass-plugin= call llvmGetPassPluginInfo.
// The pass is placed at the optimizer's last extension point, so it meters the
// final code after inlining; LLVM 14 runs that extension point's callbacks in
// the -O0 pipeline too. With opt it can also be named directly:
// -passes=drovane-metering.
//
//===----------------------------------------------------------------------===//
#include "MeteringPass.h"

#include "llvm/Passes/PassBuilder.h"
#include "llvm/Passes/PassPlugin.h"

using namespace llvm;

extern "C" LLVM_ATTRIBUTE_WEAK PassPluginLibraryInfo llvmGetPassPluginInfo() {
  return {LLVM_PLUGIN_API_VERSION, "DrovaneMetering", "1", [](PassBuilder &PB) {
            PB.registerOptimizerLastEPCallback(
                [](ModulePassManager &MPM, OptimizationLevel) {
                  MPM.addPass(drovane::MeteringPass());
                });
            PB.registerPipelineParsingCallback(
                [](StringRef Name, ModulePassManager &MPM,
                   ArrayRef<PassBuilder::PipelineElement>) {
                  if (Name != "drovane-metering")
                    return false;
                  MPM.addPass(drovane::MeteringPass());
                  return true;
                });
          }};
}
