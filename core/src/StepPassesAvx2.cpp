// The step's passes for the avx2 tier: those of StepPasses.h, and the first step's sums
// as fused multiply-adds, which give the same bits as SumErrors. With e = D an integer,
// w a byte and every SD_j a multiple of 1/8 (bEighthSums), each term (e * w) * e or
// (SD_j * e) * w is a multiple of 1/8 that both forms compute exactly (D * w is at most
// 65025 in magnitude, exact in float), and so is every float partial sum: a multiple of
// 1/8 rounded to float stays one. The bounds of bEighthSums keep every partial sum below 2^48 (each rounding adds at
// most 2^-24 of it, over fewer than 2^23 pixels) and its sum with the next term below
// 2^49, 2^52 eighths: exact in double, so that SumErrors' double addition rounds nothing
// and its rounding to float is the one rounding a fused multiply-add makes. One
// rounding, not a widening, an addition and a rounding, is what shortens the chains that
// bound the step. Compiled for FMA; the portable build of std::fma would be a library call.
#include "StepPassesAvx2.h"

namespace
{
template <int N>
float SumIntegerErrors(const CStepArrays& a)
{
    const int nParams = N > 0 ? N : a.nParams;
    const int nCount = a.nCount;
    const float* pSD = a.pSD;
    const float* pW = a.pW;
    const float* pD = a.pD;
    CStepRow<N> b(a.pSums, nParams);
    for (int j = 0; j < nParams; j++)
        b[j] = 0;
    float fError = 0;
    for (int k = 0; k < nCount; k++)
    {
        const float fD = pD[k];
        const float fDW = fD * pW[k];
        fError = __builtin_fmaf(fDW, fD, fError);
        for (int j = 0; j < nParams; j++)
            b[j] = __builtin_fmaf(pSD[(size_t)j * nCount + k], fDW, b[j]);
    }
    for (int j = 0; j < nParams; j++)
        a.pSums[j] = b[j];
    return fError;
}

template <int N>
float AccumulateStepTier(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    if (bZeroStep && bEighthSums)
        return SumIntegerErrors<N>(a);
    return AccumulateStep<N>(a, bZeroStep);
}
}

float AccumulateStepAvx2(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    if (a.nParams == kUnrolledStepParams)
        return AccumulateStepTier<kUnrolledStepParams>(a, bZeroStep, bEighthSums);
    return AccumulateStepTier<0>(a, bZeroStep, bEighthSums);
}
