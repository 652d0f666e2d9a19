// The fixed numbers of the search, in one place: every constant that decides what the solver
// does on an instance and that no instance changes. Each group names the file whose formula uses
// it; the formulas evaluate in the order written there, one rounded operation at a time. A
// change to any of them changes what the plug-in reports, its fuel and its signature on every
// instance (the differential and metering tests and the README's figures say by how much).
#pragma once

#include <cstdint>

namespace orvel_algorithms::satisfiability::drovane {

// --- Instance statistics (initial_assignment.cpp) ----------------------------------------------
// size_ratio = variable_count / kSizeRatioVariables.
inline constexpr double kSizeRatioVariables = 100000.0;

// --- Initial assignment (initial_assignment.cpp) -----------------------------------------------
// A variable's polarity score and its chance to start true weigh the ratio of its occurrence
// counts and that of the summed lengths of its clauses.
inline constexpr double kCountWeight = 0.7;
inline constexpr double kLengthWeight = 0.3;
// Only a variable whose score exceeds the threshold draws its starting value (with its chance
// to be true); the others start false:
//   threshold = (max(log(size_ratio), 0) + 1) * ((density_percent - kThresholdDensity)
//               * kThresholdDensityScale) + kThresholdBase.
inline constexpr double kThresholdDensity = 400.0;
inline constexpr double kThresholdDensityScale = 0.001;
inline constexpr double kThresholdBase = 1.28;

// --- Search parameters (search_parameters.cpp), SearchParameters in phases.h -------------------
// The flip budget:
//   (kFlipBudgetWork - sqrt(n) * (density_percent * kFlipBudgetDensityWeight + kFlipBudgetBase))
//   / ((density_percent * kFlipCostDensityWeight + kFlipCostBase) * kFlipCostScale).
inline constexpr double kFlipBudgetWork = 10000000000.0;
inline constexpr double kFlipBudgetDensityWeight = 20.0;
inline constexpr double kFlipBudgetBase = 1000.0;
inline constexpr double kFlipCostDensityWeight = 0.5;
inline constexpr double kFlipCostBase = 100.0;
inline constexpr double kFlipCostScale = 0.8;
// The clause sample size: (log(n / kSampleSizeVariables) + 1) * kSampleSizeSlope, between
// kSampleSizeMin and kSampleSizeMax.
inline constexpr double kSampleSizeVariables = 40000.0;
inline constexpr double kSampleSizeSlope = 5.0;
inline constexpr double kSampleSizeMin = 2.0;
inline constexpr double kSampleSizeMax = 10.0;
// The random-walk probability: min(size_ratio, kWalkSizeRatioCap) * kWalkSizeRatioWeight +
// kWalkProbabilityBase.
inline constexpr double kWalkSizeRatioCap = 0.2;
inline constexpr double kWalkSizeRatioWeight = 0.1;
inline constexpr double kWalkProbabilityBase = 0.52;

// --- The clause a step works on (unsat_list.h) --------------------------------------------------
// With this chance a step picks an unsatisfied clause uniformly, else the shortest of a sample.
inline constexpr double kUniformPickChance = 0.7;
// chance(r, kUniformPickChance) holds for every drawn word below this one: 0.7 in double
// precision times 2^64 (run_flip_loop asserts that the two agree).
inline constexpr uint64_t kUniformPickThreshold = 0xB333333333333000ULL;

}  // namespace orvel_algorithms::satisfiability::drovane
