// The step's passes for the avx512 tier, compiled for AVX-512.
#include "StepPassKernels.h"

float AccumulateStepAvx512(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    return AccumulateVectorStep(a, bZeroStep, bEighthSums);
}
