// Register's pass of the Gauss-Newton step over the packed pixels: the fast twin of
// ComputeStep's pixel loop (ImageAlignerStep.cpp).
#include <cmath>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"
#include "StepSumsAvx2.h"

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

// F = sum w * e^2 and b = sum w * e * SD^T: chains of rounded sums in pixel order, the
// one part that cannot be reordered, kept in registers when N is known.
template <int N>
float SumErrors(CWeightedPixels& pixels, const float* pE, CvMat* pMatB)
{
    const int nParams = N > 0 ? N : pixels.nParams;
    const int nCount = pixels.Count();
    const float* pSD = pixels.vecSD.data();
    const float* pW = pixels.vecW.data();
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

// The first step's sums as fused multiply-adds, the same bits as SumErrors gives where
// bEighthSums holds (the proof is in StepSumsAvx2.cpp): one rounding per update instead of
// three operations, which shortens the chains that bound the step.
float SumIntegerErrors(CWeightedPixels& pixels, CvMat* pMatB)
{
    static_assert(kUnrolledStepParams == CPixelMappingModel3DOF::kParamCount, "the rigid model's sums are unrolled");
    pixels.vecSums.assign(pixels.nParams, 0.0f);
    const float fError = SumIntegerErrorsFma(pixels.vecSD.data(), pixels.vecW.data(), pixels.vecD.data(),
                                             pixels.Count(), pixels.nParams, pixels.vecSums.data());
    for (int j = 0; j < pixels.nParams; j++)
        CV_MAT_ELEM(*pMatB, float, j, 0) = pixels.vecSums[j];
    return fError;
}

template <int N>
float AccumulateStep(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB)
{
    // With dp_prev zero every product SD_j * dp_prev_j is a zero, s sums to +0 and
    // e = +0 + D is D exactly, provided no SD is infinite or NaN.
    if (pixels.bFiniteSD && IsZero(pMatPrevDeltaP))
    {
        if (pixels.bEighthSums && ActiveTier() >= CpuTier::Avx2)
            return SumIntegerErrors(pixels, pMatB);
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
