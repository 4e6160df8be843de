#pragma once

#include "regcore/regcore_export.h"

// Time spent in each phase of one registration. Collected only by a build with
// REGCORE_PHASE_TIMES defined (the CMake option REGBENCH_PHASE_TIMES, for the benchmark's
// breakdown); any other build times nothing and reads 0 for every phase. Each aligner
// keeps the times of its own last options call: registrations on other threads or with
// other aligners never add to them.
enum class RegistrationPhase
{
    Gradients,
    // Packing the weighted pixels, their steepest-descent values and images, the Hessian's sums.
    WeightedPixels,
    // Doubling and inverting the Hessian.
    Inverse,
    Warp,
    StepSums,
    Solve,
    StoreWarped,
    Count
};

// Seconds per phase of one registration, coarser pyramid levels included.
struct REGCORE_EXPORT CPhaseTimes
{
    double adSeconds[(int)RegistrationPhase::Count] = {};

    double Seconds(RegistrationPhase phase) const { return adSeconds[(int)phase]; }
    double Total() const;
};

// A short name of a phase, such as "warp".
REGCORE_EXPORT const char* RegistrationPhaseName(RegistrationPhase phase);
REGCORE_EXPORT bool PhaseTimesCollected();
