#pragma once

// Time spent in each phase of Register, summed over the registrations since the last
// ResetPhaseTimes. Collected only by a build with REGCORE_PHASE_TIMES defined (the CMake
// option REGBENCH_PHASE_TIMES, for the benchmark's breakdown); any other build times
// nothing and reads 0 for every phase. Not thread-safe: one registration at a time.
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

// A short name of a phase, such as "warp".
const char* RegistrationPhaseName(RegistrationPhase phase);
bool PhaseTimesCollected();
void ResetPhaseTimes();
double PhaseSeconds(RegistrationPhase phase);
