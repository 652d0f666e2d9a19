//===- BlockCharge.cpp - Cost and constant of a block ---------------------===//
//
// The cost model counts the instructions a block executes, leaving out PHIs
// (which are copies on the incoming edges) and debug intrinsics (which emit no
// code). The constant is a stable hash: FNV-1a over the function's (mangled)
// name, then the block's position mixed in with the SplitMix64 finaliser so
// that neighbouring positions give unrelated constants.
//
//===----------------------------------------------------------------------===//
#include "BlockCharge.h"

#include "llvm/IR/BasicBlock.h"
#include "llvm/IR/Instruction.h"
#include "llvm/IR/IntrinsicInst.h"

using namespace llvm;

namespace drovane {

uint64_t blockCost(const BasicBlock &BB) {
  uint64_t Cost = 0;
  for (const Instruction &I : BB) {
    if (isa<PHINode>(I) || isa<DbgInfoIntrinsic>(I))
      continue;
    ++Cost;
  }
  return Cost == 0 ? 1 : Cost;
}

static uint64_t fnv1a(StringRef Bytes) {
  uint64_t Hash = 0xcbf29ce484222325ULL;
  for (unsigned char C : Bytes.bytes()) {
    Hash ^= C;
    Hash *= 0x100000001b3ULL;
  }
  return Hash;
}

static uint64_t splitMix64(uint64_t X) {
  X += 0x9e3779b97f4a7c15ULL;
  X = (X ^ (X >> 30)) * 0xbf58476d1ce4e5b9ULL;
  X = (X ^ (X >> 27)) * 0x94d049bb133111ebULL;
  return X ^ (X >> 31);
}

uint64_t blockConstant(StringRef FunctionName, uint64_t BlockIndex) {
  return splitMix64(fnv1a(FunctionName) ^ splitMix64(BlockIndex));
}

Charge blockCharge(const BasicBlock &BB, StringRef FunctionName,
                   uint64_t BlockIndex) {
  return {blockCost(BB), blockConstant(FunctionName, BlockIndex)};
}

} // namespace drovane
