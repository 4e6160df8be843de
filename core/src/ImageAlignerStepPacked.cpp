// Register's pass of the Gauss-Newton step over the packed pixels: the fast twin of
// ComputeStep's pixel loop (ImageAlignerStep.cpp). The passes are in StepPasses.h; the
// vector tiers run them compiled for their instructions, with the first step's sums
// fused.
#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"
#include "PixelBlocks.h"
#include "StepPassKernels.h"

static_assert(kUnrolledStepParams == CPixelMappingModel3DOF::kParamCount, "the rigid model's passes are unrolled");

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

// The passes' view of the packed pixels, with dp_prev copied into the scratch.
CStepArrays StepArraysOf(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP)
{
    const int nParams = pixels.nParams;
    pixels.vecSums.assign(2 * (size_t)nParams, 0.0f);
    float* pPrev = pixels.vecSums.data();
    for (int j = 0; j < nParams; j++)
        pPrev[j] = Element(pMatPrevDeltaP, j);
    return {pixels.Count(),     pixels.Count(),     nParams,         pixels.vecSD.data(), pixels.StepWeights(),
            pixels.vecD.data(), pixels.vecE.data(), pPrev,           pPrev + nParams,     pixels.bLanedSums};
}

// The parameter counts of the built-in models unrolled, as the vector tiers do.
float AccumulatePortably(const CStepArrays& a, bool bZeroStep)
{
    switch (a.nParams)
    {
    case 2:
        return AccumulateStep<2>(a, bZeroStep);
    case CPixelMappingModel3DOF::kParamCount:
        return AccumulateStep<CPixelMappingModel3DOF::kParamCount>(a, bZeroStep);
    case 4:
        return AccumulateStep<4>(a, bZeroStep);
    case 6:
        return AccumulateStep<6>(a, bZeroStep);
    case 8:
        return AccumulateStep<8>(a, bZeroStep);
    default:
        return AccumulateStep<0>(a, bZeroStep);
    }
}

float AccumulateTier(const CStepArrays& a, bool bZeroStep, bool bFused)
{
    const CpuTier tier = ActiveTier();
    return tier >= CpuTier::Avx512 ? AccumulateStepAvx512(a, bZeroStep, bFused)
           : tier >= CpuTier::Avx2 ? AccumulateStepAvx2(a, bZeroStep, bFused)
                                   : AccumulatePortably(a, bZeroStep);
}

// The face's step: each block's F and b from its own copy of dp_prev, in a row of
// vecBlockSums (dp_prev, b, F), then added in block order from the first block's. The
// fused sums' bounds hold for a block's part of the pixels as for all of them.
float AccumulateBlockedStep(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, bool bZeroStep, bool bFused,
                            CvMat* pMatB)
{
    const int nParams = pixels.nParams;
    const int nCount = pixels.Count();
    const int nBlocks = PixelBlockCount(nCount);
    const size_t nRow = 2 * (size_t)nParams + 1;
    pixels.vecBlockSums.assign(nRow * (nBlocks > 0 ? nBlocks : 1), 0.0f);
    float* pRows = pixels.vecBlockSums.data();
    const float* pSD = pixels.vecSD.data();
    const unsigned char* pW = pixels.StepWeights();
    const float* pD = pixels.vecD.data();
    float* pE = pixels.vecE.data();
    RunPixelBlocks(nBlocks, pixels.nThreads, [&](int b) {
        float* pRow = pRows + b * nRow;
        for (int j = 0; j < nParams; j++)
            pRow[j] = Element(pMatPrevDeltaP, j);
        const int k0 = PixelBlockBegin(b);
        const CStepArrays a = {PixelBlockLength(b, nCount), nCount, nParams, pSD + k0, pW + k0, pD + k0, pE + k0,
                               pRow, pRow + nParams, pixels.bLanedSums};
        pRow[2 * nParams] = AccumulateTier(a, bZeroStep, bFused);
    });
    float fError = pRows[2 * nParams];
    for (int j = 0; j < nParams; j++)
        CV_MAT_ELEM(*pMatB, float, j, 0) = pRows[nParams + j];
    for (int b = 1; b < nBlocks; b++)
    {
        const float* pRow = pRows + b * nRow;
        fError = fError + pRow[2 * nParams];
        for (int j = 0; j < nParams; j++)
            CV_MAT_ELEM(*pMatB, float, j, 0) = CV_MAT_ELEM(*pMatB, float, j, 0) + pRow[nParams + j];
    }
    return fError;
}
}

float AccumulateWeightedStep(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB)
{
    REGCORE_TIME_PHASE(StepSums);
    // With dp_prev zero every product SD_j * dp_prev_j is a zero, s sums to +0 and
    // e = +0 + D is D exactly, provided no SD is infinite or NaN.
    const bool bZeroStep = pixels.bFiniteSD && IsZero(pMatPrevDeltaP);
    // The fused sums need whole-numbered errors, which a photometric fit does not give.
    // Where an image's values are too large for the precomputed bound, which assumes the
    // largest errors, the step may bound its own terms (the vector tiers sum fused); a
    // bound of all the pixels' terms bounds each block's too.
    const CStepArrays a = StepArraysOf(pixels, pMatPrevDeltaP);
    const CpuTier tier = ActiveTier();
    const bool bOwnBound = !pixels.bEighthSums && pixels.bEighthGrid && pixels.bIntegerD && bZeroStep &&
                           tier >= CpuTier::Avx2;
    const float* pScales =
        pixels.vecGridScale.size() == (size_t)pixels.nParams ? pixels.vecGridScale.data() : nullptr;
    const bool bFused = (pixels.bEighthSums && pixels.bIntegerD) ||
                        (bOwnBound && TermSumsBelowBoundAvx2(a, pScales, pixels.nUnboundedPlanes));
    if (pixels.bBlocked)
        return AccumulateBlockedStep(pixels, pMatPrevDeltaP, bZeroStep, bFused, pMatB);
    const float fError = AccumulateTier(a, bZeroStep, bFused);
    for (int j = 0; j < a.nParams; j++)
        CV_MAT_ELEM(*pMatB, float, j, 0) = a.pSums[j];
    return fError;
}
