#pragma once

// The step's passes of StepPasses.h compiled for the vector tiers, with the first step's
// sums fused where bEighthSums holds: F, returned, and the undoubled b in a.pSums, the
// bits that AccumulateStep gives.
#include <cstdint>

#include "StepPasses.h"

// For AVX2 and FMA (StepPassesAvx2.cpp).
float AccumulateStepAvx2(const CStepArrays& a, bool bZeroStep, bool bEighthSums);

// Whether the zero step's terms of the images in nPlanes keep below the fused sums' bound
// (TermSumsBelowBound of StepSumsInLanes.h), for the avx2 tier and up.
bool TermSumsBelowBoundAvx2(const CStepArrays& a, const float* pScales, uint32_t nPlanes);

// For AVX-512 (StepPassesAvx512.cpp), whose wider vectors speed up the second step's errors.
float AccumulateStepAvx512(const CStepArrays& a, bool bZeroStep, bool bEighthSums);
