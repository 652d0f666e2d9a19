//===- BlockCharge.h - Cost and constant of a block -------------*- C++ -*-===//
//
// Every basic block of a metered function charges a fixed fuel cost and folds a
// fixed 64-bit constant into the runtime signature. Both are derived from the
// code alone (the block's instructions, the function's name and the block's
// position), never from pointers or from std::hash, so that the same sources
// and flags give the same numbers on every build.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_BLOCKCHARGE_H
#define DROVANE_METERING_PASS_BLOCKCHARGE_H

#include <cstdint>

#include "llvm/ADT/StringRef.h"

namespace llvm {
class BasicBlock;
} // namespace llvm

namespace drovane {

/// Fuel and a signature constant together: what a block charges on entry (its
/// cost and its constant), or what an edge or a potential carries. Fuel adds
/// modulo 2^64; constants fold by XOR.
struct Charge {
  uint64_t Fuel;
  uint64_t Constant;
};

/// The charge of the block at position \p BlockIndex of the function \p
/// FunctionName.
Charge blockCharge(const llvm::BasicBlock &BB, llvm::StringRef FunctionName,
                   uint64_t BlockIndex);

/// The number of non-PHI, non-debug instructions of \p BB, at least 1.
uint64_t blockCost(const llvm::BasicBlock &BB);

/// A 64-bit constant from FNV-1a over \p FunctionName mixed with \p BlockIndex
/// by SplitMix64.
uint64_t blockConstant(llvm::StringRef FunctionName, uint64_t BlockIndex);

} // namespace drovane

#endif // DROVANE_METERING_PASS_BLOCKCHARGE_H
