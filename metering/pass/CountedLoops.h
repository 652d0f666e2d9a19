//===- CountedLoops.h - Loops counted by an induction -----------*- C++ -*-===//
//
// A loop that makes no call, has one back edge and steps a 64-bit induction
// variable by a constant in its header (a counter, or a pointer walking an
// array) adds nothing on its back edge: the number of times it went round is
// known from the induction wherever it is left, so each exit adds that many
// times the back edge's charge and, when the number is odd, its constant. That
// takes a few instructions per exit against two per trip; measured on the
// solver, it pays even for searches that stop after a few trips.
//
// A counted loop inside a larger loop that makes no call either (its carrier:
// the outermost such loop, whose exits can take blocks of their own) does not
// even charge at its exits: there it only adds the distance its induction went
// to a register that the carrier carries round, one per counted loop inside,
// and the carrier's exits turn the sums into trips and charges. Nothing can
// observe the pending charge inside the carrier, so that is exact where it
// matters; the search's inner loops then take an addition or two per exit
// instead of a dozen.
//
// This file finds the counted loops and their carriers, keeps track of which
// blocks belong to them as edge blocks are added, and computes trip counts from
// distances.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_COUNTEDLOOPS_H
#define DROVANE_METERING_PASS_COUNTEDLOOPS_H

#include <cstdint>
#include <memory>
#include <vector>

#include "ObservationPoints.h"
#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"
#include "llvm/IR/IRBuilder.h"

namespace llvm {
class BasicBlock;
class Loop;
class LoopInfo;
class PHINode;
} // namespace llvm

namespace drovane {

struct Carrier;

/// A loop whose trips an induction variable counts.
struct CountedLoop {
  llvm::BasicBlock *Header;
  llvm::BasicBlock *Latch; // the source of the only back edge
  llvm::PHINode
      *Induction; // in the header: [start, entering], [induction + step, latch]
  int64_t Step;   // per trip, in bytes for a pointer; modulo 2^64
  const llvm::Loop *L;
  llvm::PHINode *Start = nullptr; // the induction's value on entry to the loop
  Carrier *CarriedBy = nullptr;   // where its trips are charged
  unsigned Slot = 0; // its distance's position among the carrier's distances
};

/// The outermost loop around counted loops that is free of observation points
/// and whose exits can take blocks of their own. The counted loops inside add
/// their inductions' distances at their own exits; only the carrier's exits
/// turn them into charges.
struct Carrier {
  const llvm::Loop *L;
  llvm::SmallVector<CountedLoop *, 2> Loops;
};

class CountedLoops {
public:
  /// Closed loops (no observation point, every exit splittable) with one back
  /// edge and a 64-bit induction variable in the header stepped by a suitable
  /// constant.
  CountedLoops(const llvm::LoopInfo &LI,
               const ObservationPointMap &ObservationPoints);

  /// The counted loop whose header is \p BB, if any.
  CountedLoop *headedBy(const llvm::BasicBlock *BB) const;

  /// The counted loops that contain \p BB.
  llvm::ArrayRef<CountedLoop *> containing(const llvm::BasicBlock *BB) const;

  /// The carrier that contains \p BB, if any.
  Carrier *carrierOf(const llvm::BasicBlock *BB) const;

  /// The carrier that the edge \p From -> \p To leaves, if any.
  Carrier *carrierLeft(const llvm::BasicBlock *From,
                       const llvm::BasicBlock *To) const;

  /// The counted loops that the edge \p From -> \p To leaves.
  llvm::SmallVector<CountedLoop *, 2>
  loopsLeft(const llvm::BasicBlock *From, const llvm::BasicBlock *To) const;

  /// Whether \p From -> \p To is the back edge of a counted loop.
  bool isBackEdge(const llvm::BasicBlock *From,
                  const llvm::BasicBlock *To) const;

  /// Makes \p Edge, a new block on the edge \p From -> \p To, a member of the
  /// counted loops and the carrier that contain both ends; a new block on a
  /// back edge becomes its loop's latch.
  void addEdgeBlock(llvm::BasicBlock *Edge, const llvm::BasicBlock *From,
                    const llvm::BasicBlock *To);

  /// A loop that is its own carrier charges its trips at its exits directly:
  /// inside it, the distance of its own induction is always 0.
  static bool isCarrierItself(const CountedLoop &L) {
    return L.CarriedBy->L == L.L;
  }

private:
  std::vector<std::unique_ptr<CountedLoop>> Loops;
  std::vector<std::unique_ptr<Carrier>> Carriers;
  llvm::DenseMap<const llvm::BasicBlock *, CountedLoop *> ByHeader;
  llvm::DenseMap<const llvm::BasicBlock *, llvm::SmallVector<CountedLoop *, 2>>
      ByMember;
  llvm::DenseMap<const llvm::BasicBlock *, Carrier *> CarrierByMember;
};

/// The number of trips, modulo 2^64, of a counted loop stepped by \p Step whose
/// induction travelled \p Travelled, made at \p B's insertion point; \p Made
/// receives the instructions.
llvm::Value *tripCount(llvm::IRBuilder<> &B, llvm::Value *Travelled,
                       int64_t Step,
                       llvm::SmallVectorImpl<llvm::Value *> &Made);

} // namespace drovane

#endif // DROVANE_METERING_PASS_COUNTEDLOOPS_H
