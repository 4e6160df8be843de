// Register's pass of the Gauss-Newton step over the packed pixels: the fast twin of
// ComputeStep's pixel loop (ImageAlignerStep.cpp).
#include <cmath>

#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"

namespace
{
inline float Element(const CvMat* pMatVec, int i)
{
    return CV_MAT_ELEM(*pMatVec, float, i, 0);
}

bool IsZero(const CvMat* pMatVec)
{
    for (int i = 0; i < pMatVec->rows; i++)
    {
        if (Element(pMatVec, i) != 0)
            return false;
    }
    return true;
}

// e = s + D with s = sum_j SD_j * dp_prev_j, each update rounded to float. It depends on
// no other pixel, so this pass vectorizes. N is the parameter count, 0 when it is only
// known at run time.
template <int N>
void ComputeErrors(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP)
{
    const int nParams = N > 0 ? N : pixels.nParams;
    const int nCount = pixels.Count();
    // A copy, which the stores into vecE cannot be taken to change.
    CAccumulators<N> prev(pixels.vecSums, nParams);
    for (int j = 0; j < nParams; j++)
        prev[j] = Element(pMatPrevDeltaP, j);
    const float* pSD = pixels.vecSD.data();
    const float* pD = pixels.vecD.data();
    float* pE = pixels.vecE.data();
    for (int k = 0; k < nCount; k++)
    {
        float fS = 0;
        for (int j = 0; j < nParams; j++)
            fS = (float)((double)pSD[(size_t)j * nCount + k] * prev[j] + fS);
        pE[k] = (float)((double)fS + pD[k]);
    }
}

// F = sum w * e^2 and b = sum w * e * SD^T, w the step weight: chains of rounded sums in pixel order, the
// one part that cannot be reordered, kept in registers when N is known.
template <int N>
float SumErrors(CWeightedPixels& pixels, const float* pE, CvMat* pMatB)
{
    const int nParams = N > 0 ? N : pixels.nParams;
    const int nCount = pixels.Count();
    const float* pSD = pixels.vecSD.data();
    const float* pW = pixels.StepWeights();
    CAccumulators<N> b(pixels.vecSums, nParams);
    float fError = 0;
    for (int k = 0; k < nCount; k++)
    {
        const float fE = pE[k];
        fError = (float)(((double)fE * pW[k]) * fE + fError);
        for (int j = 0; j < nParams; j++)
            b[j] = (float)(((double)pSD[(size_t)j * nCount + k] * fE) * pW[k] + b[j]);
    }
    for (int j = 0; j < nParams; j++)
        CV_MAT_ELEM(*pMatB, float, j, 0) = b[j];
    return fError;
}

#ifdef __FMA__
// The first step's sums as fused multiply-adds, the same bits as SumErrors gives. With
// e = D an integer, w a byte and every SD_j a multiple of 1/8 (bEighthSums), each term
// (e * w) * e or (SD_j * e) * w is a multiple of 1/8 that both forms compute exactly
// (D * w is at most 65025 in magnitude, exact in float), and so is every float partial
// sum: a multiple of 1/8 rounded to float stays one. The bounds of bEighthSums keep every
// partial sum below 2^48 (each rounding adds at most 2^-24 of it, over fewer than 2^23
// pixels) and its sum with the next term below 2^49, 2^52 eighths: exact in double, so
// that SumErrors' double addition rounds nothing and its rounding to float is the one
// rounding a fused multiply-add makes. One rounding, not a widening, an addition and a
// rounding, is what shortens the chains that bound the step. Only where the processor
// has the instruction; elsewhere std::fma would be a library call.
template <int N>
float SumIntegerErrors(CWeightedPixels& pixels, CvMat* pMatB)
{
    const int nParams = N > 0 ? N : pixels.nParams;
    const int nCount = pixels.Count();
    const float* pSD = pixels.vecSD.data();
    const float* pW = pixels.StepWeights();
    const float* pD = pixels.vecD.data();
    CAccumulators<N> b(pixels.vecSums, nParams);
    float fError = 0;
    for (int k = 0; k < nCount; k++)
    {
        const float fD = pD[k];
        const float fDW = fD * pW[k];
        fError = std::fma(fDW, fD, fError);
        for (int j = 0; j < nParams; j++)
            b[j] = std::fma(pSD[(size_t)j * nCount + k], fDW, b[j]);
    }
    for (int j = 0; j < nParams; j++)
        CV_MAT_ELEM(*pMatB, float, j, 0) = b[j];
    return fError;
}
#endif

template <int N>
float AccumulateStep(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB)
{
    // With dp_prev zero every product SD_j * dp_prev_j is a zero, s sums to +0 and
    // e = +0 + D is D exactly, provided no SD is infinite or NaN.
    if (pixels.bFiniteSD && IsZero(pMatPrevDeltaP))
    {
#ifdef __FMA__
        if (pixels.bEighthSums && pixels.bIntegerD)
            return SumIntegerErrors<N>(pixels, pMatB);
#endif
        return SumErrors<N>(pixels, pixels.vecD.data(), pMatB);
    }
    ComputeErrors<N>(pixels, pMatPrevDeltaP);
    return SumErrors<N>(pixels, pixels.vecE.data(), pMatB);
}
}

float AccumulateWeightedStep(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB)
{
    REGCORE_TIME_PHASE(StepSums);
    if (pixels.nParams == CPixelMappingModel3DOF::kParamCount)
        return AccumulateStep<CPixelMappingModel3DOF::kParamCount>(pixels, pMatPrevDeltaP, pMatB);
    return AccumulateStep<0>(pixels, pMatPrevDeltaP, pMatB);
}
