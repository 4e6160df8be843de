// Precompute's passes over the weighted pixels, the fast twin of its per-pixel loop:
// packing, steepest-descent values, Hessian sums and the steepest-descent images.
#include <algorithm>
#include <cstring>
#include <vector>

#include "ColumnWalk.h"
#include "CpuTier.h"
#include "PixelLanes.h"
#include "HessianLanesAvx2.h"
#include "ImageAlignerPacked.h"
#include "MatrixModelPasses.h"
#include "MatrixPassesAvx512.h"
#include "PhaseTimer.h"
#include "PixelBlocks.h"
#include "PixelExpressions.h"
#include "PrecomputeRigidAvx2.h"
#include "StepPasses.h"
#include "ValueChecks.h"
#include "ValueChecksAvx2.h"
#include "WeightedPixelWalk.h"

namespace
{
// The pixels whose places in the steepest-descent images are found at once.
const int kOffsetBlock = 512;

// The walk's view of the images and of the packed arrays.
CWeightedPixelSource SourceOf(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                              const IplImage* pImgGradY, const CvRect& rect)
{
    return {pImgConfMap->imageData, pImgConfMap->widthStep, pImgI1->imageData, pImgI1->widthStep,
            pImgGradX->imageData,   pImgGradX->widthStep,   pImgGradY->imageData, pImgGradY->widthStep,
            rect.x,                 rect.y,                 rect.width,         rect.height,
            1,                      1,                      sizeof(float),      sizeof(float)};
}

CWeightedPixelArrays ArraysOf(CWeightedPixels& pixels)
{
    return {pixels.vecX.data(), pixels.vecY.data(), pixels.vecW.data(), pixels.vecI1.data()};
}

// The targets of the rigid pass; without the images when bImages is false. SD_1 and SD_2
// are gx and gy to the bit (1 * g + 0 * g' with finite gradients, none of them -0), so
// the gradients that the avx2 pass reads back are kept where those values go.
CRigidPassTargets TargetsOf(CWeightedPixels& pixels, std::vector<IplImage*>& vecSDImages, bool bImages)
{
    if (!bImages)
        return {pixels.SD(1), pixels.SD(2), pixels.SD(0), pixels.SD(1), pixels.SD(2),
                nullptr,      nullptr,      nullptr,      0};
    return {pixels.SD(1),               pixels.SD(2),               pixels.SD(0),
            pixels.SD(1),               pixels.SD(2),               vecSDImages[0]->imageData,
            vecSDImages[1]->imageData, vecSDImages[2]->imageData, vecSDImages[0]->widthStep};
}

// The gradients into two packed arrays: the gradients' for FillSteepestDescent, or the
// built-in translation's steepest-descent values, which are its gradients to the bit
// (1 * g + 0 * g' with finite gradients, none of them -0).
struct CGradientStore
{
    CGradientStore(float* pGradX, float* pGradY) : pGx(pGradX), pGy(pGradY) {}
    void operator()(int k, int, int, float, float fGx, float fGy)
    {
        pGx[k] = fGx;
        pGy[k] = fGy;
    }

    float* pGx;
    float* pGy;
};

// The built-in rigid model's share of the packing pass: the steepest-descent values from
// the rows (-y, 1, 0) and (x, 0, 1) of its GetJacobian, in the double expression of
// FillSteepestDescent with those entries and its operand order (0 * g stays in, for its
// sign and for an infinite g); the Hessian's six sums, updated in the packed order as
// AccumulateHessian updates them; the values into the images. One pass instead of four,
// which reads each value once. The avx2 tier runs the same pass four pixels at a time
// (PrecomputeRigidAvx2.cpp).
class CRigidPixelSums
{
public:
    explicit CRigidPixelSums(const CRigidPassTargets& passTargets) : targets(passTargets) {}

    void operator()(int k, int x, int y, float fW, float fGx, float fGy)
    {
        float fSD0, fSD1, fSD2;
        RigidSteepestDescent((float)x, (float)y, fGx, fGy, fSD0, fSD1, fSD2);
        targets.pSD0[k] = fSD0;
        targets.pSD1[k] = fSD1;
        targets.pSD2[k] = fSD2;
        if (targets.pImage0 != nullptr)
        {
            const size_t nOffset = (size_t)y * targets.nImageStep + (size_t)x * sizeof(float);
            *(float*)(targets.pImage0 + nOffset) = fSD0;
            *(float*)(targets.pImage1 + nOffset) = fSD1;
            *(float*)(targets.pImage2 + nOffset) = fSD2;
        }
        // (i, j) and (j, i) share a sum, see AccumulateHessian.
        sums.fH00 = AddHessianTerm(sums.fH00, fSD0, fW, fSD0);
        sums.fH01 = AddHessianTerm(sums.fH01, fSD0, fW, fSD1);
        sums.fH11 = AddHessianTerm(sums.fH11, fSD1, fW, fSD1);
        sums.fH02 = AddHessianTerm(sums.fH02, fSD0, fW, fSD2);
        sums.fH12 = AddHessianTerm(sums.fH12, fSD1, fW, fSD2);
        sums.fH22 = AddHessianTerm(sums.fH22, fSD2, fW, fSD2);
    }

    CRigidHessianSums Sums() const { return sums; }

private:
    const CRigidPassTargets targets;
    CRigidHessianSums sums = {};
};

void StoreHessian(const CRigidHessianSums& h, CvMat* pMatHessian)
{
    const float afH[3][3] = {{h.fH00, h.fH01, h.fH02}, {h.fH01, h.fH11, h.fH12}, {h.fH02, h.fH12, h.fH22}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            CV_MAT_ELEM(*pMatHessian, float, i, j) = afH[i][j];
}

// The steepest-descent values of the first nDone pixels into the images: by a transpose
// where they fill their area, else in the packed order, so that the reads run along the
// packed arrays. The images share one row step, so each pixel's place is found once for
// all of them, a block of pixels at a time: the block's places stay in the cache while
// every image takes its values (the images' pixels are distinct, so the order of their
// stores changes nothing).
void StoreSteepestDescent(CWeightedPixels& pixels, int nDone, std::vector<IplImage*>& vecSDImages)
{
    if (nDone == pixels.Count() && FillsArea(pixels))
    {
        for (int i = 0; i < pixels.nParams; i++)
            TransposeIntoArea(pixels.SD(i), CV_32FC1, pixels.rectArea, vecSDImages[i]);
        return;
    }
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const size_t nStep = vecSDImages[0]->widthStep;
    size_t anOffsets[kOffsetBlock];
    for (int k0 = 0; k0 < nDone; k0 += kOffsetBlock)
    {
        const int n = std::min(kOffsetBlock, nDone - k0);
        for (int k = 0; k < n; k++)
            anOffsets[k] = (size_t)(int)pY[k0 + k] * nStep + (size_t)(int)pX[k0 + k] * sizeof(float);
        for (int i = 0; i < pixels.nParams; i++)
        {
            char* pImage = vecSDImages[i]->imageData;
            const float* pSD = pixels.SD(i) + k0;
            for (int k = 0; k < n; k++)
                *(float*)(pImage + anOffsets[k]) = pSD[k];
        }
    }
}

// The walk over pixels that fill their area, the gradients into pGx and pGy: each packed
// array is the transpose of its image's area, which OpenCV reads and writes in memory
// order; the positions follow from the area.
void PackFilledArea(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                    const IplImage* pImgGradY, CWeightedPixels& pixels, float* pGx, float* pGy)
{
    const CvRect& rect = pixels.rectArea;
    TransposeFromArea(pImgConfMap, CV_8UC1, rect, pixels.vecW.data());
    TransposeFromArea(pImgI1, CV_8UC1, rect, pixels.vecI1.data());
    TransposeFromArea(pImgGradX, CV_32FC1, rect, pGx);
    TransposeFromArea(pImgGradY, CV_32FC1, rect, pGy);
    for (int c = 0; c < rect.width; c++)
    {
        float* pX = pixels.vecX.data() + (size_t)c * rect.height;
        float* pY = pixels.vecY.data() + (size_t)c * rect.height;
        std::fill(pX, pX + rect.height, (float)(rect.x + c));
        for (int r = 0; r < rect.height; r++)
            pY[r] = (float)(rect.y + r);
    }
}

// WalkWeightedPixels with a CGradientStore into pGx and pGy, by transposes where the
// pixels fill their area.
void PackWithGradients(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                       const IplImage* pImgGradY, CWeightedPixels& pixels, float* pGx, float* pGy)
{
    if (FillsArea(pixels))
        return PackFilledArea(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels, pGx, pGy);
    CGradientStore gradients(pGx, pGy);
    WalkWeightedPixels(SourceOf(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels.rectArea), ArraysOf(pixels),
                       gradients);
}

// The rigid model's pass, four pixels at a time where the processor allows it.
CRigidHessianSums PackRigidPixels(const CWeightedPixelSource& src, CWeightedPixels& pixels,
                                  std::vector<IplImage*>& vecSDImages, bool bImages)
{
    // Images of an area the pixels fill take the values by a transpose after the pass.
    const bool bTransposeImages = bImages && FillsArea(pixels);
    const CWeightedPixelArrays arrays = ArraysOf(pixels);
    const CRigidPassTargets targets = TargetsOf(pixels, vecSDImages, bImages && !bTransposeImages);
    CRigidHessianSums hessian;
    if (ActiveTier() >= CpuTier::Avx2)
        hessian = PackRigidPixelsAvx2(src, arrays, targets, pixels.Count());
    else
    {
        CRigidPixelSums sums(targets);
        WalkWeightedPixels(src, arrays, sums);
        hessian = sums.Sums();
    }
    if (bTransposeImages)
        StoreSteepestDescent(pixels, pixels.Count(), vecSDImages);
    return hessian;
}

// SD_i = J(0,i) * gx + J(1,i) * gy, evaluated in double and stored as float, into the
// packed arrays, for any model but the built-in one (whose values the packing pass
// makes), derived ones included, asked through its virtual GetJacobian. Returns the
// number of pixels done before a failing Jacobian.
int FillSteepestDescent(const CPixelMappingModel* pModel, CvMat* pMatJacobian, CWeightedPixels& pixels)
{
    const int nParams = pixels.nParams;
    const int nCount = pixels.Count();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const float* pGx = pixels.vecGx.data();
    const float* pGy = pixels.vecGy.data();
    float* pSD = pixels.vecSD.data();
    for (int k = 0; k < nCount; k++)
    {
        if (!pModel->GetJacobian(pMatJacobian, cvPoint2D32f(pX[k], pY[k])))
            return k;
        for (int i = 0; i < nParams; i++)
        {
            pSD[(size_t)i * nCount + k] = SteepestDescentValue(CV_MAT_ELEM(*pMatJacobian, float, 0, i),
                                                               CV_MAT_ELEM(*pMatJacobian, float, 1, i), pGx[k], pGy[k]);
        }
    }
    return nCount;
}

// The translation's values are its gradients to the bit (1 * g + 0 * g' with finite
// gradients, none of them -0, as for the rigid model's SD_1 and SD_2), so its images take
// the gradients where ConfMap is non-zero: each row's runs of weighted pixels copied in
// memory order instead of stored down the columns in the packed order.
void StoreTranslationImages(const IplImage* pImgConfMap, const IplImage* pImgGradX, const IplImage* pImgGradY,
                            const CvRect& rect, std::vector<IplImage*>& vecSDImages)
{
    for (int y = rect.y; y < rect.y + rect.height; y++)
    {
        const unsigned char* pW = &CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, 0);
        const int nEnd = rect.x + rect.width;
        for (int x = rect.x; x < nEnd;)
        {
            if (pW[x] == 0)
            {
                x++;
                continue;
            }
            const void* pZero = std::memchr(pW + x, 0, nEnd - x);
            const int nRunEnd = pZero != nullptr ? (int)((const unsigned char*)pZero - pW) : nEnd;
            const size_t nBytes = (size_t)(nRunEnd - x) * sizeof(float);
            std::memcpy(&CV_IMAGE_ELEM(vecSDImages[0], float, y, x), &CV_IMAGE_ELEM(pImgGradX, float, y, x), nBytes);
            std::memcpy(&CV_IMAGE_ELEM(vecSDImages[1], float, y, x), &CV_IMAGE_ELEM(pImgGradY, float, y, x), nBytes);
            x = nRunEnd;
        }
    }
}

// H(i,j) = H(i,j) + (SD_i * w) * SD_j over nDone pixels from 0, SD_i of pixel k at
// pSD[i * nStride + k], into the triangle pH (H(i,j) at i * nParams + j), for a parameter
// count N, 0 when it is only known at run time. SD_i * w is exact in double (a float
// times a byte), so each term is one rounding of w * SD_i * SD_j and equal for (i,j)
// and (j,i), and so is each sum: one triangle is summed and mirrored.
template <int N>
void SumHessian(const float* pSD, const unsigned char* pW, size_t nStride, int nDone, int nParamsAtRunTime, float* pH)
{
    const int nParams = N > 0 ? N : nParamsAtRunTime;
    CAccumulators<N * N> h(pH, nParams * nParams);
    for (int k = 0; k < nDone; k++)
    {
        // Unrolled for a known count, so that each sum gets a register of its own: kept in
        // memory, its chain would add a store and a load per pixel.
#pragma GCC unroll 8
        for (int j = 0; j < nParams; j++)
        {
#pragma GCC unroll 8
            for (int i = 0; i <= j; i++)
            {
                float& fH = h[i * nParams + j];
                fH = AddHessianTerm(fH, pSD[(size_t)i * nStride + k], pW[k], pSD[(size_t)j * nStride + k]);
            }
        }
    }
    for (int j = 0; j < nParams; j++)
        for (int i = 0; i <= j; i++)
            pH[i * nParams + j] = h[i * nParams + j];
}

// SumHessian's sums in the lanes of PixelLanes.h, for the built-in matrix models. The
// lanes of a whole group run side by side in a loop the compiler may put in vectors.
void SumHessianInLanes(const float* pSD, const unsigned char* pW, size_t nStride, int nDone, int nParams, float* pH)
{
    std::vector<float> vecLanes((size_t)nParams * nParams * kPixelLanes, 0.0f);
    for (int k0 = 0; k0 < nDone; k0 += kPixelLanes)
    {
        const int nLanes = std::min(kPixelLanes, nDone - k0);
        for (int j = 0; j < nParams; j++)
        {
            const float* pSDj = pSD + (size_t)j * nStride + k0;
            for (int i = 0; i <= j; i++)
            {
                const float* pSDi = pSD + (size_t)i * nStride + k0;
                float* pLanes = vecLanes.data() + (size_t)(i * nParams + j) * kPixelLanes;
                for (int l = 0; l < nLanes; l++)
                    pLanes[l] = AddHessianTerm(pLanes[l], pSDi[l], pW[k0 + l], pSDj[l]);
            }
        }
    }
    for (int j = 0; j < nParams; j++)
        for (int i = 0; i <= j; i++)
            pH[i * nParams + j] = CombineLanes(vecLanes.data() + (size_t)(i * nParams + j) * kPixelLanes);
}

// The built-in models' parameter counts unrolled, so that the sums stay in registers; the
// avx512 tier's sums of 4 to 8 parameters, the pairs side by side in its lanes. The
// built-in matrix models' (bLanes) in the lanes of PixelLanes.h.
void SumHessianOfTier(const float* pSD, const unsigned char* pW, size_t nStride, int nDone, int nParams, bool bLanes,
                      float* pH)
{
    if (bLanes)
    {
        if (ActiveTier() >= CpuTier::Avx512 && AccumulateHessianLanesAvx512(pSD, pW, (int)nStride, nDone, nParams, pH))
            return;
        if (ActiveTier() >= CpuTier::Avx2 && AccumulateHessianLanesAvx2(pSD, pW, (int)nStride, nDone, nParams, pH))
            return;
        return SumHessianInLanes(pSD, pW, nStride, nDone, nParams, pH);
    }
    if (ActiveTier() >= CpuTier::Avx512 && nParams >= 4 && nParams <= 8)
    {
        std::fill(pH, pH + nParams * nParams, 0.0f);
        return AccumulateHessianAvx512(pSD, pW, (int)nStride, nDone, nParams, pH);
    }
    switch (nParams)
    {
    case 2:
        return SumHessian<2>(pSD, pW, nStride, nDone, nParams, pH);
    case CPixelMappingModel3DOF::kParamCount:
        return SumHessian<CPixelMappingModel3DOF::kParamCount>(pSD, pW, nStride, nDone, nParams, pH);
    case 4:
        return SumHessian<4>(pSD, pW, nStride, nDone, nParams, pH);
    case 6:
        return SumHessian<6>(pSD, pW, nStride, nDone, nParams, pH);
    case 8:
        return SumHessian<8>(pSD, pW, nStride, nDone, nParams, pH);
    default:
        return SumHessian<0>(pSD, pW, nStride, nDone, nParams, pH);
    }
}

// The Hessian of the first nDone pixels into pMatHessian: in pixel order (a built-in
// matrix model's in the lanes of PixelLanes.h), or for the face the triangle of each block apart, added in
// block order from the first block's.
void AccumulateHessianOf(CWeightedPixels& pixels, int nDone, CvMat* pMatHessian)
{
    const bool bLanes = pixels.bLanedSums;
    const int nParams = pixels.nParams;
    const size_t nTriangle = (size_t)nParams * nParams;
    const int nBlocks = pixels.bBlocked ? PixelBlockCount(nDone) : 1;
    pixels.vecSums.assign(nTriangle * std::max(1, nBlocks), 0.0f);
    float* pH = pixels.vecSums.data();
    const size_t nStride = (size_t)pixels.Count();
    if (!pixels.bBlocked)
        SumHessianOfTier(pixels.vecSD.data(), pixels.vecW.data(), nStride, nDone, nParams, bLanes, pH);
    else
        RunPixelBlocks(nBlocks, pixels.nThreads, [&](int b) {
            const int k0 = PixelBlockBegin(b);
            SumHessianOfTier(pixels.vecSD.data() + k0, pixels.vecW.data() + k0, nStride,
                             PixelBlockLength(b, nDone), nParams, bLanes, pH + nTriangle * b);
        });
    for (int b = 1; b < nBlocks; b++)
        for (size_t i = 0; i < nTriangle; i++)
            pH[i] = pH[i] + pH[nTriangle * b + i];
    for (int j = 0; j < nParams; j++)
    {
        for (int i = 0; i <= j; i++)
        {
            CV_MAT_ELEM(*pMatHessian, float, i, j) = pH[i * nParams + j];
            CV_MAT_ELEM(*pMatHessian, float, j, i) = pH[i * nParams + j];
        }
    }
}

// CheckValues of ValueChecks.h, compiled for AVX2 where the tier allows.
CValueChecks CheckTierValues(const float* pValues, int nCount, float fScale)
{
    return ActiveTier() >= CpuTier::Avx2 ? CheckValuesAvx2(pValues, nCount, fScale)
                                         : CheckValues(pValues, nCount, fScale);
}
}

// The sum of |SD_j| may be split into lanes: with finite multiples of 1/8 every partial
// sum below 2^50 is exact, whatever the order, and one that reaches 2^50 (far above the
// bound) can only grow, as adding a non-negative term never rounds below the partial
// sum, so the comparison with the bound comes out as for the sum in pixel order. A
// finer grid, 1/8 of 2^-s, is the same sum scaled by 2^-s, which changes no rounding
// (no partial sum comes near the subnormals), and so is its product with the scale.
constexpr double kExactEighthSums = 0x1p50;
static_assert(kExactEighthSums * 8 <= 0x1p53, "multiples of 1/8 below 2^50 are exact in double");
static_assert(kFusedTermSumLimit / kMaxErrorTimesWeight < kExactEighthSums,
              "the bound lies where the lanes' sums are exact");

// The images of nGradientPlanes are I1's Sobel gradients over 8, finite multiples of 1/8
// of magnitude at most 4 * 255 / 8 on the grid of scale 1: below the fused sums' pixel
// limit their sums of |SD_j| keep within the bound whatever they hold, which is what the
// checks would find, so that the bound stands in for the sum and the values are not read.
constexpr double kMaxGradient = 4 * 255 / 8.0;
static_assert(kMaxGradient * kMaxErrorTimesWeight * kFusedPixelLimit < kFusedTermSumLimit,
              "the gradients of fewer pixels than the fused sums' limit keep within the bound");

void CheckSteepestDescent(CWeightedPixels& pixels, int nDone)
{
    const int nCount = pixels.Count();
    const int nParams = pixels.nParams;
    // The face's blocks check apart; their counts add up in any order, and so do the sums
    // of |SD_j| that the bound is asked of, by the argument above.
    const bool bScaled = pixels.vecGridScale.size() == (size_t)nParams;
    const bool bKnownGradients = nDone == nCount && nCount < kFusedPixelLimit;
    const int nBlocks = pixels.bBlocked ? std::max(1, PixelBlockCount(nCount)) : 1;
    std::vector<CValueChecks> vecChecks((size_t)nBlocks * nParams);
    const auto fnBlock = [&](int b) {
        const int k0 = pixels.bBlocked ? PixelBlockBegin(b) : 0;
        const int n = pixels.bBlocked ? PixelBlockLength(b, nCount) : nCount;
        for (int j = 0; j < nParams; j++)
            vecChecks[(size_t)b * nParams + j] =
                bKnownGradients && j < 32 && ((pixels.nGradientPlanes >> j) & 1u) != 0
                    ? CValueChecks{0, 0, kMaxGradient * n}
                    : CheckTierValues(pixels.SD(j) + k0, n, bScaled ? pixels.vecGridScale[j] : 1.0f);
    };
    RunPixelBlocks(nBlocks, pixels.bBlocked ? pixels.nThreads : 1, fnBlock);
    bool bFinite = true;
    bool bGrid = nDone == nCount && nCount < kFusedPixelLimit;
    bool bBounded = true;
    uint32_t nUnbounded = 0;
    for (int j = 0; j < nParams; j++)
    {
        const float fScale = bScaled ? pixels.vecGridScale[j] : 1.0f;
        CValueChecks checks = vecChecks[j];
        for (int b = 1; b < nBlocks; b++)
        {
            const CValueChecks& block = vecChecks[(size_t)b * nParams + j];
            checks.nNonFinite += block.nNonFinite;
            checks.nOffEighths += block.nOffEighths;
            checks.dAbsSum += block.dAbsSum;
        }
        bFinite = bFinite && checks.nNonFinite == 0;
        bGrid = bGrid && checks.nNonFinite == 0 && checks.nOffEighths == 0;
        const bool bPlaneBounded = checks.dAbsSum * fScale * kMaxErrorTimesWeight < kFusedTermSumLimit;
        bBounded = bBounded && bPlaneBounded;
        if (j < 32 && !bPlaneBounded)
            nUnbounded |= 1u << j;
    }
    pixels.bFiniteSD = bFinite;
    pixels.bEighthSums = bGrid && bBounded;
    pixels.bEighthGrid = bGrid && pixels.nParams <= 32;
    pixels.nUnboundedPlanes = nUnbounded;
}

namespace
{
// The face's passes: the walk in chunks of columns (with the rigid model's values), the
// checks and the Hessian in blocks, each on its threads.
int PrecomputeBlockedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const CPixelMappingModel* pModel,
                            CvMat* pMatJacobian, CWeightedPixels& pixels, CvMat* pMatHessian)
{
    const bool bRigid = AsRigidModel(pModel) != NULL;
    WalkColumnsInChunks(pImgI1, pImgConfMap, bRigid, pixels);
    const CMatrixWarpModel* pMatrixModel = AsBuiltInMatrixModel(pModel);
    int nDone = pixels.Count();
    if (!bRigid && pMatrixModel != NULL)
    {
        FillMatrixSteepestDescent(*pMatrixModel, pixels);
        MatrixGridScales(*pMatrixModel, pixels.vecGridScale);
    }
    else if (!bRigid)
        nDone = FillSteepestDescent(pModel, pMatJacobian, pixels);
    CheckSteepestDescent(pixels, nDone);
    AccumulateHessianOf(pixels, nDone, pMatHessian);
    return nDone;
}
}

int PrecomputeWeightedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                             const IplImage* pImgGradY, const CPixelMappingModel* pModel, int nParams,
                             CvMat* pMatJacobian, std::vector<IplImage*>& vecSDImages, CWeightedPixels& pixels,
                             CvMat* pMatHessian, bool bStoreImages)
{
    REGCORE_TIME_PHASE(WeightedPixels);
    const bool bBuiltIn = AsRigidModel(pModel) != NULL || AsBuiltInMatrixModel(pModel) != NULL;
    SizePackedPixels(pImgConfMap, nParams, AsRigidModel(pModel) == NULL, bBuiltIn, pixels);
    pixels.vecGridScale.clear();
    const CMatrixWarpModel* pMatrixModel = AsBuiltInMatrixModel(pModel);
    pixels.bLanedSums = pMatrixModel != NULL;
    const bool bTranslation = pMatrixModel != NULL && pMatrixModel->Kind() == MotionKind::Translation;
    pixels.nGradientPlanes = bTranslation ? 0x3u : (AsRigidModel(pModel) != NULL ? 0x6u : 0u);
    if (pixels.bBlocked)
        return PrecomputeBlockedPixels(pImgI1, pImgConfMap, pModel, pMatJacobian, pixels, pMatHessian);
    const CWeightedPixelSource src = SourceOf(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels.rectArea);
    if (AsRigidModel(pModel) != NULL)
    {
        StoreHessian(PackRigidPixels(src, pixels, vecSDImages, bStoreImages), pMatHessian);
        CheckSteepestDescent(pixels, pixels.Count());
        return pixels.Count();
    }
    if (bTranslation)
    {
        PackWithGradients(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels, pixels.SD(0), pixels.SD(1));
        MatrixGridScales(*pMatrixModel, pixels.vecGridScale);
        CheckSteepestDescent(pixels, pixels.Count());
        AccumulateHessianOf(pixels, pixels.Count(), pMatHessian);
        if (bStoreImages)
            StoreTranslationImages(pImgConfMap, pImgGradX, pImgGradY, pixels.rectArea, vecSDImages);
        return pixels.Count();
    }
    PackWithGradients(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels, pixels.vecGx.data(), pixels.vecGy.data());
    if (pMatrixModel != NULL)
    {
        FillMatrixSteepestDescent(*pMatrixModel, pixels);
        MatrixGridScales(*pMatrixModel, pixels.vecGridScale);
    }
    const int nDone = pMatrixModel != NULL ? pixels.Count() : FillSteepestDescent(pModel, pMatJacobian, pixels);
    CheckSteepestDescent(pixels, nDone);
    AccumulateHessianOf(pixels, nDone, pMatHessian);
    if (bStoreImages)
        StoreSteepestDescent(pixels, nDone, vecSDImages);
    return nDone;
}
