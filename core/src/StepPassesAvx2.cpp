// The step's passes for the avx2 tier, compiled for AVX2 and FMA.
#include "StepPassKernels.h"
#include "StepSumsInLanes.h"

float AccumulateStepAvx2(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    return AccumulateStepInLanes(a, bZeroStep, bEighthSums);
}

bool TermSumsBelowBoundAvx2(const CStepArrays& a, const float* pScales, uint32_t nPlanes)
{
    return TermSumsBelowBound(a, pScales, nPlanes);
}
