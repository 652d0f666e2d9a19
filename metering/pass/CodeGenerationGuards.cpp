//===- CodeGenerationGuards.cpp - Keep codegen from undoing it ------------===//
//
// A trip count made from the induction variable would be turned back into an
// addition on every trip by loop strength reduction; the induction's value at
// the exit therefore passes through an opaque copy first.
//
// A 64-bit constant takes an instruction of its own to materialise, and code
// generation hoists that out of the loop around it, to keep it in a register
// for the whole loop. For an addition the loop makes on most trips that saves
// work; for one in a block that most trips skip (a rare branch of the search's
// inner loops, say) it only takes a register from the loop, whose values then
// spill. There the constant is materialised by an assembly statement that stays
// in its block (x86-64 only; elsewhere it is left to code generation).
//
// Code generation folds "counter = counter + amount" into one instruction on
// memory, but not after it has reassociated the amount's own additions with the
// load, which leaves a load, two additions and a store. An amount that is not a
// constant therefore reaches the update through an opaque copy; a constant one
// is folded into the instruction as it is.
//
//===----------------------------------------------------------------------===//
#include "CodeGenerationGuards.h"

#include "llvm/ADT/Triple.h"
#include "llvm/IR/InlineAsm.h"
#include "llvm/IR/Instructions.h"
#include "llvm/IR/Module.h"
#include "llvm/Support/MathExtras.h"

using namespace llvm;

namespace drovane {

namespace {

// An assembly statement of one 64-bit result and one operand, without memory
// effects.
CallInst *callAssembly(IRBuilder<> &B, StringRef Text, StringRef Constraints,
                       bool HasSideEffects, Value *Operand, const Twine &Name) {
  Type *Int64 = B.getInt64Ty();
  auto *Statement = InlineAsm::get(FunctionType::get(Int64, {Int64}, false),
                                   Text, Constraints, HasSideEffects);
  CallInst *Call = B.CreateCall(Statement, {Operand}, Name);
  Call->setDoesNotAccessMemory();
  Call->setDoesNotThrow();
  return Call;
}

} // namespace

Value *opaqueCopy(IRBuilder<> &B, Value *V, const Twine &Name) {
  return callAssembly(B, "", "=r,0", /*HasSideEffects=*/false, V, Name);
}

Value *signatureConstant(IRBuilder<> &B, uint64_t Value64, bool Rare) {
  Value *Constant = B.getInt64(Value64);
  const Module &M = *B.GetInsertBlock()->getModule();
  if (!Rare || Triple(M.getTargetTriple()).getArch() != Triple::x86_64 ||
      isInt<32>(static_cast<int64_t>(Value64)))
    return Constant;
  // The statement has side effects only so that it is not hoisted out of its
  // block.
  return callAssembly(B, "movabsq $1, $0", "=r,i", /*HasSideEffects=*/true,
                      Constant, "signature.constant");
}

void keepCounterUpdatesWhole(ArrayRef<BinaryOperator *> Updates) {
  for (BinaryOperator *Update : Updates) {
    Value *Amount = Update->getOperand(1);
    if (isa<Constant>(Amount))
      continue;
    IRBuilder<> B(Update);
    Update->setOperand(1, opaqueCopy(B, Amount, "charge.amount"));
  }
}

} // namespace drovane
