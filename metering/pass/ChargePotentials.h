//===- ChargePotentials.h - Charges moved onto a few CFG edges --*- C++ -*-===//
//
// Charging every block on entry takes two additions per block. Instead, pick a
// spanning tree of the control-flow graph and give every block B a potential
// p(B) (one for fuel, one for the signature) such that the charge carried by an
// edge U->V,
//
//     fuel:       cost(V) + p(U) - p(V)
//     signature:  constant(V) ^ p(U) ^ p(V),
//
// is zero on every tree edge. Along any walk from the entry the edge charges
// telescope: the sum of the edge charges plus p(current block) is exactly what
// the blocks on the walk charged. The pass keeps "pending - p(B)" in a
// register, adds the edge charges of the chords only, and adds p(B) back
// wherever the pending charge is observed. All arithmetic is modulo 2^64.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_CHARGEPOTENTIALS_H
#define DROVANE_METERING_PASS_CHARGEPOTENTIALS_H

#include <cstdint>
#include <functional>

#include "BlockCharge.h"
#include "llvm/ADT/DenseMap.h"

namespace llvm {
class BasicBlock;
class Function;
} // namespace llvm

namespace drovane {

class ChargePotentials {
public:
  /// \p EdgeWeight ranks the edges for the tree: the heaviest edges become tree
  /// edges and so carry no charge. It is called once per distinct edge, in
  /// block order.
  using EdgeWeightFn = std::function<uint64_t(const llvm::BasicBlock *,
                                              const llvm::BasicBlock *)>;

  ChargePotentials(
      const llvm::Function &F,
      const llvm::DenseMap<const llvm::BasicBlock *, Charge> &Charges,
      const EdgeWeightFn &EdgeWeight);

  /// The potential of \p BB.
  Charge potential(const llvm::BasicBlock *BB) const;

  /// The charge carried by the edge \p From -> \p To (zero on tree edges).
  Charge edgeCharge(const llvm::BasicBlock *From,
                    const llvm::BasicBlock *To) const;

  /// Gives \p Edge, a block of no charge of its own put on the edge \p From ->
  /// To, the potential of \p From: the edge From -> Edge then carries nothing
  /// and Edge -> To carries what From -> To carried.
  void addEdgeBlock(const llvm::BasicBlock *Edge, const llvm::BasicBlock *From);

private:
  const llvm::DenseMap<const llvm::BasicBlock *, Charge> &Charges;
  llvm::DenseMap<const llvm::BasicBlock *, Charge> Potentials;
};

} // namespace drovane

#endif // DROVANE_METERING_PASS_CHARGEPOTENTIALS_H
