//===- ObservationPoints.h - Where pending charges are seen -----*- C++ -*-===//
//
// The pending charge of a function can be observed only where control may leave
// it: at calls that may reach metered code (which settles at its returns),
// unwind or end the process, and at returns and resumes. The optimised
// placement keeps the charge in registers between them.
//
//===----------------------------------------------------------------------===//
#ifndef DROVANE_METERING_PASS_OBSERVATIONPOINTS_H
#define DROVANE_METERING_PASS_OBSERVATIONPOINTS_H

#include "llvm/ADT/DenseMap.h"
#include "llvm/ADT/SmallVector.h"

namespace llvm {
class BasicBlock;
class Function;
class Instruction;
} // namespace llvm

namespace drovane {

/// The observation points of each block that has any, in block order.
using ObservationPointMap =
    llvm::DenseMap<const llvm::BasicBlock *,
                   llvm::SmallVector<llvm::Instruction *, 4>>;

/// Whether the pending charge can be observed at \p I.
bool isObservationPoint(const llvm::Instruction &I);

ObservationPointMap findObservationPoints(llvm::Function &F);

} // namespace drovane

#endif // DROVANE_METERING_PASS_OBSERVATIONPOINTS_H
