//===- CodeGenerationGuards.h - Keep codegen from undoing it ----*- C++ -*-===//
//
// What the optimised placement saves in IR, later passes of code generation can
// take back: loop strength reduction turns a trip count made from an induction
// variable into an addition on every trip, the hoisting of constants keeps a
// rarely needed 64-bit constant in a register for a whole loop, and
// reassociation splits a counter update into a load, two additions and a store.
// Each guard hides a value behind an assembly statement that emits no
// instruction of its own (or exactly the one instruction the value needs) and
// that no analysis can see through.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_CODEGENERATIONGUARDS_H
#define DROVANE_METERING_PASS_CODEGENERATIONGUARDS_H

#include <cstdint>

#include "llvm/ADT/ArrayRef.h"
#include "llvm/IR/IRBuilder.h"

namespace llvm {
class BinaryOperator;
} // namespace llvm

namespace drovane {

/// \p V through an empty assembly statement, made at \p B's insertion point:
/// the same register, but a value that no later analysis can see through.
llvm::Value *opaqueCopy(llvm::IRBuilder<> &B, llvm::Value *V,
                        const llvm::Twine &Name);

/// The signature constant \p Value as an operand at \p B's insertion point.
/// When \p Rare (the block is skipped by most trips of its loop) and the
/// constant takes an instruction of its own to materialise, on x86-64 it comes
/// from an assembly statement that stays in its block; otherwise it is the
/// constant itself.
llvm::Value *signatureConstant(llvm::IRBuilder<> &B, uint64_t Value, bool Rare);

/// Passes the amount of every update in \p Updates ("counter (op) amount") that
/// is not a constant through an opaque copy, so that code generation keeps it
/// one instruction on memory.
void keepCounterUpdatesWhole(llvm::ArrayRef<llvm::BinaryOperator *> Updates);

} // namespace drovane

#endif // DROVANE_METERING_PASS_CODEGENERATIONGUARDS_H
