//===- ChordPlacement.h - The price of a charge on each edge ----*- C++ -*-===//
//
// Only the chords of the spanning tree (ChargePotentials.h) carry a charge, so
// the tree is chosen to keep out the chords whose additions would run most
// often: an edge's weight is the price of its addition per run of the function,
// estimated from the block frequencies.
//
// A chord's addition is placed where it runs only when its edge is taken: at
// the end of a source with one successor, or at the top of a target with one
// predecessor. A chord between a block with several successors and one with
// several predecessors that is taken much less often than its source runs (a
// loop exit, say) gets a block of its own on the edge; any other chord is added
// at the end of its source. Edges out of a block that flushes carry a constant
// (nothing is pending there) and are free as chords, and so are the back edges
// of counted loops, whose trips their exits charge (CountedLoops.h): a loop
// whose other edges are all on the tree then carries no charge inside at all.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_CHORDPLACEMENT_H
#define DROVANE_METERING_PASS_CHORDPLACEMENT_H

#include <cstdint>
#include <utility>
#include <vector>

#include "CountedLoops.h"
#include "ObservationPoints.h"
#include "llvm/ADT/SmallPtrSet.h"
#include "llvm/Support/BranchProbability.h"

namespace llvm {
class BasicBlock;
class BlockFrequencyInfo;
class BranchProbabilityInfo;
class Function;
class LoopInfo;
} // namespace llvm

namespace drovane {

class ChargePotentials;

class ChordPlacement {
public:
  ChordPlacement(llvm::Function &F, const llvm::BlockFrequencyInfo &BFI,
                 const llvm::BranchProbabilityInfo &BPI,
                 const llvm::LoopInfo &LI,
                 const ObservationPointMap &ObservationPoints,
                 const CountedLoops &Loops);

  /// What an addition on the edge \p From -> \p To would take per run of the
  /// function, were the edge a chord: the weight by which the spanning tree is
  /// chosen.
  uint64_t chordPrice(const llvm::BasicBlock *From,
                      const llvm::BasicBlock *To) const;

  /// The edges that get a block of their own: the rarely taken critical chords
  /// that carry a charge, and every exit of a counted loop or a carrier whose
  /// target has other predecessors (the exit's sum needs a block that only that
  /// exit enters).
  std::vector<std::pair<llvm::BasicBlock *, llvm::BasicBlock *>>
  edgesToSplit(const ChargePotentials &Potentials) const;

  /// Whether the pending values at the end of \p BB are constants: nothing is
  /// pending after a flush, and the entry block and blocks without predecessors
  /// start from constants.
  bool endsConstant(const llvm::BasicBlock *BB) const;

  uint64_t frequency(const llvm::BasicBlock *BB) const;

private:
  uint64_t frequency(const llvm::BasicBlock *From,
                     const llvm::BasicBlock *To) const;
  llvm::BranchProbability edgeProbability(const llvm::BasicBlock *From,
                                          const llvm::BasicBlock *To) const;
  bool entersLoop(const llvm::BasicBlock *From,
                  const llvm::BasicBlock *To) const;
  bool staysInLoop(const llvm::BasicBlock *From,
                   const llvm::BasicBlock *To) const;
  bool worthSplitting(const llvm::BasicBlock *From,
                      const llvm::BasicBlock *To) const;

  llvm::Function &F;
  const llvm::BlockFrequencyInfo &BFI;
  const llvm::BranchProbabilityInfo &BPI;
  const llvm::LoopInfo &LI;
  const ObservationPointMap &ObservationPoints;
  const CountedLoops &Loops;
};

/// The number of distinct blocks in a range of successors or predecessors.
template <typename Range> unsigned uniqueCount(Range &&Blocks) {
  llvm::SmallPtrSet<const llvm::BasicBlock *, 8> Seen(Blocks.begin(),
                                                      Blocks.end());
  return Seen.size();
}

} // namespace drovane

#endif // DROVANE_METERING_PASS_CHORDPLACEMENT_H
