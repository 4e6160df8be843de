#pragma once

// The step's passes of StepPasses.h compiled for the vector tiers, with the first step's
// sums fused where bEighthSums holds: F, returned, and the undoubled b in a.pSums, the
// bits that AccumulateStep gives.
#include "StepPasses.h"

// For AVX2 and FMA (StepPassesAvx2.cpp).
float AccumulateStepAvx2(const CStepArrays& a, bool bZeroStep, bool bEighthSums);

// For AVX-512 (StepPassesAvx512.cpp), whose wider vectors speed up the second step's errors.
float AccumulateStepAvx512(const CStepArrays& a, bool bZeroStep, bool bEighthSums);
