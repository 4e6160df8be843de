// The step's passes for the avx512 tier, compiled for AVX-512.
#include "StepPassKernels.h"
#include "StepSumsInLanes.h"

float AccumulateStepAvx512(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    return AccumulateStepInLanes(a, bZeroStep, bEighthSums);
}
