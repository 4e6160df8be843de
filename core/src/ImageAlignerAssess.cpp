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
#include "PixelBlocks.h"

namespace
{
const int kBlock = 256;

// Weighted sums over the pixels that take part.
struct CMoments
{
    double dW = 0, d1 = 0, d2 = 0, d11 = 0, d22 = 0, d12 = 0;

    void Add(double dWeight, double dI1, double dI2)
    {
        dW += dWeight;
        d1 += dWeight * dI1;
        d2 += dWeight * dI2;
        d11 += dWeight * dI1 * dI1;
        d22 += dWeight * dI2 * dI2;
        d12 += dWeight * dI1 * dI2;
    }
    // Another block's sums after these.
    void Add(const CMoments& other)
    {
        dW += other.dW;
        d1 += other.d1;
        d2 += other.d2;
        d11 += other.d11;
        d22 += other.d22;
        d12 += other.d12;
    }
    double Mean1() const { return d1 / dW; }
    double Mean2() const { return d2 / dW; }
    double Variance1() const { return d11 / dW - Mean1() * Mean1(); }
    double Variance2() const { return d22 / dW - Mean2() * Mean2(); }
    double Covariance() const { return d12 / dW - Mean1() * Mean2(); }
};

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

// The sums of I1 alone, dW, d1 and d11, add integers, byte weights times byte values, at
// most 255^3 a pixel: every partial sum of fewer pixels than this is an integer below
// 2^53, exact in double, so that the sum in pixel order is the one in any order.
const int kExactI1SumPixels = (int)(0x1p53 / (255.0 * 255.0 * 255.0));
// The pixels whose products sum in 32 bits.
const int kExactIntRunPixels = 128;
// The lanes of the sums with I2.
const int kMomentLanes = 4;
static_assert(kExactIntRunPixels * 255.0 * 255.0 * 255.0 < 0x1p31, "a run's sums fit in 32 bits");

// The moments of the pixels [k0, k0 + n). The sums of I1 alone are exact integers, the
// ones of CMoments::Add in pixel order, in a loop of their own that runs in vector lanes
// (a weight of 0 adds 0). The three with I2 are not exact: each sums in four lanes of
// pixels, added at the end in a fixed order, so that four chains of additions overlap
// where pixel order would make one (the same bits on every tier, from this one loop). A
// range too long for the exact sums takes Add itself, in pixel order.
CMoments RangeMoments(const unsigned char* pInside, const CPixelArray<unsigned char>& vecI1,
                      const CPixelArray<float>& vecD, int k0, int n)
{
    CMoments moments;
    if (n >= kExactI1SumPixels)
    {
        for (int k = k0; k < k0 + n; k++)
        {
            if (pInside[k] != 0)
                moments.Add(pInside[k], vecI1[k], vecI1[k] - (double)vecD[k]);
        }
        return moments;
    }
    int64_t nW = 0, n1 = 0, n11 = 0;
    for (int kRun = k0; kRun < k0 + n; kRun += kExactIntRunPixels)
    {
        const int kEnd = std::min(k0 + n, kRun + kExactIntRunPixels);
        int32_t nRunW = 0, nRun1 = 0, nRun11 = 0;
        for (int k = kRun; k < kEnd; k++)
        {
            const int nWeight = pInside[k], nI1 = vecI1[k], nWeightI1 = nWeight * nI1;
            nRunW += nWeight;
            nRun1 += nWeightI1;
            nRun11 += nWeightI1 * nI1;
        }
        nW += nRunW;
        n1 += nRun1;
        n11 += nRun11;
    }
    moments.dW = (double)nW;
    moments.d1 = (double)n1;
    moments.d11 = (double)n11;
    // Pixel k0 + 4g + l adds to lane l; a pixel outside adds +0 to each, which leaves a
    // lane as it is (a sum from +0 is never -0) and keeps an outside D out of the sums.
    double ad2[kMomentLanes] = {}, ad22[kMomentLanes] = {}, ad12[kMomentLanes] = {};
    for (int kGroup = k0; kGroup < k0 + n; kGroup += kMomentLanes)
    {
        const int nLanes = std::min(kMomentLanes, k0 + n - kGroup);
        for (int l = 0; l < nLanes; l++)
        {
            const int k = kGroup + l;
            const double dWeight = pInside[k], dI1 = vecI1[k];
            const double dI2 = pInside[k] != 0 ? vecI1[k] - (double)vecD[k] : 0.0;
            ad2[l] += dWeight * dI2;
            ad22[l] += dWeight * dI2 * dI2;
            ad12[l] += dWeight * dI1 * dI2;
        }
    }
    moments.d2 = (ad2[0] + ad2[1]) + (ad2[2] + ad2[3]);
    moments.d22 = (ad22[0] + ad22[1]) + (ad22[2] + ad22[3]);
    moments.d12 = (ad12[0] + ad12[1]) + (ad12[2] + ad12[3]);
    return moments;
}

// The measures and the fit see only the pixels inside, whether or not the others take
// part: a missing neighbour reads as 0, which is no content of I2. vecD holds I1 - I2(W).
// The face's blocks sum apart and are added in block order.
CMoments InsideMoments(const CWeightedPixels& pixels, const CPixelArray<float>& vecD)
{
    const unsigned char* pInside = pixels.vecStepW.data();
    std::vector<CMoments> vecMoments(std::max(1, PixelBlockCount(pixels.Count())));
    const int nRanges = ForEachRange(pixels, [&](int k0, int n, int b) {
        vecMoments[b] = RangeMoments(pInside, pixels.vecI1, vecD, k0, n);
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
    {
        int64_t nTotal = 0;
        for (unsigned char uW : pixels.vecW)
            nTotal += uW;
        pixels.nTotalWeight = nTotal;
    }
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
