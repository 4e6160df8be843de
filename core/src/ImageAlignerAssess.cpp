// The options call's pass over each warp: the border rule, the photometric fit and the
// measures of the verdict.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "InsideMarksAvx2.h"
#include "MatrixModelPasses.h"
#include "MomentSums.h"
#include "PixelBlocks.h"

namespace
{
const int kBlock = 256;


// Below this variance, in grey levels squared, an image counts as uniform.
const double kMinVariance = 1e-6;
// The fitted gain stays within [1 / kMaxGain, kMaxGain]: dividing by a gain near 0, from
// an I2 that is almost uniform, would only amplify its noise.
const double kMaxGain = 8;

void MapBlock(const CPixelMappingModel* pModel, const float* pX, const float* pY, int nCount, float* pMappedX,
              float* pMappedY)
{
    if (const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel))
    {
        pRigid->MapPixels(nCount, pX, pY, pMappedX, pMappedY);
        return;
    }
    if (const CMatrixWarpModel* pMatrix = AsBuiltInMatrixModel(pModel))
        return MapMatrixPixels(*pMatrix, nCount, pX, pY, pMappedX, pMappedY);
    for (int k = 0; k < nCount; k++)
    {
        CvPoint2D32f ptDst;
        const bool bMapped = pModel->MapPixel(cvPoint2D32f(pX[k], pY[k]), ptDst);
        pMappedX[k] = bMapped ? ptDst.x : NAN;
        pMappedY[k] = bMapped ? ptDst.y : NAN;
    }
}

// The blocks of the face, or the pixels in one range of all of them; fnRange(k0, n, b)
// for each, b the index of its block (0 for the one range).
template <class TRange>
int ForEachRange(const CWeightedPixels& pixels, const TRange& fnRange)
{
    const int nCount = pixels.Count();
    if (!pixels.bBlocked)
    {
        fnRange(0, nCount, 0);
        return 1;
    }
    const int nBlocks = PixelBlockCount(nCount);
    RunPixelBlocks(nBlocks, pixels.nThreads,
                   [&](int b) { fnRange(PixelBlockBegin(b), PixelBlockLength(b, nCount), b); });
    return nBlocks;
}

// Step weights: ConfMap's inside I2, 0 outside, for the nCount pixels from k0 on.
// Returns their weight inside.
int64_t MarkInsideRange(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels,
                        int k0, int nCount)
{
    float afMappedX[kBlock], afMappedY[kBlock];
    int64_t nInside = 0;
    for (int k = k0; k < k0 + nCount; k += kBlock)
    {
        const int n = k0 + nCount - k < kBlock ? k0 + nCount - k : kBlock;
        MapBlock(pModel, pixels.vecX.data() + k, pixels.vecY.data() + k, n, afMappedX, afMappedY);
        nInside += MarkInsideBlock(imgI2, n, afMappedX, afMappedY, pixels.vecW.data() + k,
                                   pixels.vecStepW.data() + k);
    }
    return nInside;
}

// Step weights for all pixels; returns the weight inside, an integer in any order.
double MarkInside(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels)
{
    pixels.vecStepW.resize(pixels.Count());
    if (!imgI2.bUsable)
    {
        std::fill(pixels.vecStepW.begin(), pixels.vecStepW.end(), 0);
        return 0;
    }
    std::vector<int64_t> vecInside(std::max(1, PixelBlockCount(pixels.Count())), 0);
    ForEachRange(pixels,
                 [&](int k0, int n, int b) { vecInside[b] = MarkInsideRange(imgI2, pModel, pixels, k0, n); });
    int64_t nInside = 0;
    for (int64_t nBlockInside : vecInside)
        nInside += nBlockInside;
    return (double)nInside;
}

// Runs of weights sum in 32 bits, which vectorizes without the widening to 64 bits that
// a 64-bit sum of each byte asks for.
int64_t SumWeights(const CPixelArray<unsigned char>& vecW)
{
    const int kRun = 1 << 16;
    static_assert((double)kRun * 255 < 0x1p32, "a run's weights sum in 32 bits");
    const unsigned char* pW = vecW.data();
    const int nCount = (int)vecW.size();
    int64_t nTotal = 0;
    for (int k0 = 0; k0 < nCount; k0 += kRun)
    {
        const int kEnd = std::min(nCount, k0 + kRun);
        uint32_t nRunTotal = 0;
        for (int k = k0; k < kEnd; k++)
            nRunTotal += pW[k];
        nTotal += nRunTotal;
    }
    return nTotal;
}

double Correlation(const CMoments& moments)
{
    if (moments.dW <= 0)
        return 0;
    const double dVar1 = moments.Variance1(), dVar2 = moments.Variance2();
    if (!(dVar1 > kMinVariance && dVar2 > kMinVariance))
        return 0;
    const double dCorrelation = moments.Covariance() / std::sqrt(dVar1 * dVar2);
    // Rounding can carry a perfect match just past 1.
    return dCorrelation > 1 ? 1 : (dCorrelation < -1 ? -1 : dCorrelation);
}

// The measures and the fit see only the pixels inside, whether or not the others take
// part: a missing neighbour reads as 0, which is no content of I2. vecD holds I1 - I2(W).
// The face's blocks sum apart and are added in block order.
CMoments InsideMoments(const CWeightedPixels& pixels, const CPixelArray<float>& vecD)
{
    const unsigned char* pInside = pixels.vecStepW.data();
    std::vector<CMoments> vecMoments(std::max(1, PixelBlockCount(pixels.Count())));
    const int nRanges = ForEachRange(pixels, [&](int k0, int n, int b) {
        vecMoments[b] = RangeMoments(pInside + k0, pixels.vecI1.data() + k0, vecD.data() + k0, n);
    });
    CMoments moments = vecMoments[0];
    for (int b = 1; b < nRanges; b++)
        moments.Add(vecMoments[b]);
    return moments;
}

void CompensatePhotometry(const CMoments& moments, const unsigned char* pTakesPart, CWeightedPixels& pixels)
{
    // The raw values are kept for the warped image whatever the fit finds.
    pixels.vecRawD = pixels.vecD;
    pixels.bIntegerD = false;
    pixels.dGain = 1;
    pixels.dBias = 0;
    if (moments.dW <= 0)
        return;
    const double dVar1 = moments.Variance1(), dVar2 = moments.Variance2();
    if (dVar1 > kMinVariance && dVar2 > kMinVariance)
        pixels.dGain = std::fmin(std::fmax(std::sqrt(dVar2 / dVar1), 1 / kMaxGain), kMaxGain);
    pixels.dBias = moments.Mean2() - pixels.dGain * moments.Mean1();
    const double dGain = pixels.dGain, dBias = pixels.dBias;
    ForEachRange(pixels, [&](int k0, int n, int) {
        for (int k = k0; k < k0 + n; k++)
        {
            if (pTakesPart[k] == 0)
                continue;
            const double dWarped = pixels.vecI1[k] - (double)pixels.vecRawD[k];
            pixels.vecD[k] = (float)(pixels.vecI1[k] - (dWarped - dBias) / dGain);
        }
    });
}
}

int64_t MarkInsideBlock(const CPaddedImage& imgI2, int nCount, const float* pMappedX, const float* pMappedY,
                        const unsigned char* pW, unsigned char* pStepW)
{
    // The top-left neighbour at (floor x, floor y) and the bottom-right one inside.
    const float fRight = (float)(imgI2.nWidth - 1);
    const float fBottom = (float)(imgI2.nHeight - 1);
    // The weights are bytes: their sum is exact in an integer.
    int64_t nInside = 0;
    const int nFirst = ActiveTier() >= CpuTier::Avx2
                           ? MarkInsideAvx2(nCount, pMappedX, pMappedY, pW, fRight, fBottom, pStepW, &nInside)
                           : 0;
    for (int i = nFirst; i < nCount; i++)
    {
        // Acceptance tests, so that a NaN position is outside; & evaluates all four.
        const bool bInside =
            (pMappedX[i] >= 0) & (pMappedX[i] < fRight) & (pMappedY[i] >= 0) & (pMappedY[i] < fBottom);
        const unsigned char uStepW = bInside ? pW[i] : 0;
        pStepW[i] = uStepW;
        nInside += uStepW;
    }
    return nInside;
}

void AssessWarp(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, bool bBorder, bool bPhotometric,
                CWeightedPixels& pixels)
{
    if (pixels.nTotalWeight < 0)
        pixels.nTotalWeight = SumWeights(pixels.vecW);
    const double dTotal = (double)pixels.nTotalWeight;
    // The warp pass may have marked them already, from the positions it mapped.
    const double dInside = pixels.bInsideMarked ? (double)pixels.nInsideWeight : MarkInside(imgI2, pModel, pixels);
    pixels.dOverlap = dTotal > 0 ? dInside / dTotal : 0;
    pixels.bMasked = bBorder;

    if (bPhotometric)
        CompensatePhotometry(InsideMoments(pixels, pixels.vecD), pixels.StepWeights(), pixels);
}

double MeasureQuality(const CWeightedPixels& pixels, bool bPhotometric)
{
    return Correlation(InsideMoments(pixels, bPhotometric ? pixels.vecRawD : pixels.vecD));
}
