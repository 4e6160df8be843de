#pragma once

// The step's passes compiled for AVX2 and FMA, the avx2 tier and up: the passes of
// StepPasses.h, and for the first step of an outer iteration, where bEighthSums holds,
// its sums with fused multiply-adds (StepPassesAvx2.cpp says why they keep the bits).
#include "StepPasses.h"

// The parameter count that the passes unroll, the built-in rigid model's.
const int kUnrolledStepParams = 3;

// F, returned, and the undoubled b in a.pSums, as AccumulateStep gives them.
float AccumulateStepAvx2(const CStepArrays& a, bool bZeroStep, bool bEighthSums);
