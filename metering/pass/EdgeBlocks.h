//===- EdgeBlocks.h - A block of its own on an edge -------------*- C++ -*-===//
//
// The optimised placement puts an addition on an edge, or the sum of a counted
// loop's trips at its exit, into a new block on that edge where neither end can
// take it.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_EDGEBLOCKS_H
#define DROVANE_METERING_PASS_EDGEBLOCKS_H

namespace llvm {
class BasicBlock;
} // namespace llvm

namespace drovane {

/// Whether the edge \p From -> \p To can take a block of its own: a branch or a
/// switch into a block that is no exception-handling pad.
bool canSplit(const llvm::BasicBlock *From, const llvm::BasicBlock *To);

/// A new block on every edge \p From -> \p To (a switch may have several): From
/// jumps to it, it jumps to To, and each PHI of To takes From's value from it.
llvm::BasicBlock *splitEdge(llvm::BasicBlock *From, llvm::BasicBlock *To);

} // namespace drovane

#endif // DROVANE_METERING_PASS_EDGEBLOCKS_H
