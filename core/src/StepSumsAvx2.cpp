// The first step's sums as fused multiply-adds, the same bits as SumErrors
// (ImageAlignerStepPacked.cpp) gives. With e = D an integer, w a byte and every SD_j a
// multiple of 1/8 (bEighthSums), each term (e * w) * e or (SD_j * e) * w is a multiple of
// 1/8 that both forms compute exactly (D * w is at most 65025 in magnitude, exact in
// float), and so is every float partial sum: a multiple of 1/8 rounded to float stays
// one. The bounds of bEighthSums keep every partial sum below 2^48 (each rounding adds at
// most 2^-24 of it, over fewer than 2^23 pixels) and its sum with the next term below
// 2^49, 2^52 eighths: exact in double, so that SumErrors' double addition rounds nothing
// and its rounding to float is the one rounding a fused multiply-add makes. One
// rounding, not a widening, an addition and a rounding, is what shortens the chains that
// bound the step. Compiled for FMA; the portable build of std::fma would be a library call.
#include "StepSumsAvx2.h"

#include <cstddef>

namespace
{
// N is the parameter count, 0 when it is only known at run time; then the sums live in pB.
template <int N>
float SumIntegerErrors(const float* pSD, const float* pW, const float* pD, int nCount, int nRuntimeParams, float* pB)
{
    const int nParams = N > 0 ? N : nRuntimeParams;
    float afSums[N > 0 ? N : 1] = {};
    float* b = N > 0 ? afSums : pB;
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
        pB[j] = b[j];
    return fError;
}
}

float SumIntegerErrorsFma(const float* pSD, const float* pW, const float* pD, int nCount, int nParams, float* pB)
{
    if (nParams == kUnrolledStepParams)
        return SumIntegerErrors<kUnrolledStepParams>(pSD, pW, pD, nCount, nParams, pB);
    return SumIntegerErrors<0>(pSD, pW, pD, nCount, nParams, pB);
}
