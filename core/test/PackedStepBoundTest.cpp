// The packed first step sums with fused multiply-adds only where the bound of
// StepPasses.h holds: from the precomputed values on their grid (bEighthSums), or from the
// step's own terms where those fail (TermSumsBelowBound). These tests hold the step to
// ComputeStep's plain sums, bit for bit, over scenes that trap a fused sum beyond the
// bound: a partial sum B and a term just above half of B's float spacing by less than
// half its double spacing, which the double update rounds to a tie (kept at B) and the
// fused one past it. A bound that passes such a scene changes b.
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "MatrixModelPasses.h"
#include "StepPassKernels.h"
#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModelAffine.h"
#include "regcore/PixelMappingModelSimilarity.h"
#include "regcore/PixelMappingModelTranslation.h"

namespace
{
const int kSide = 4;

// The trap on a grid of 2^s: pixel 0 sets b = B = 2^(P + 24 + s) (SD = B, D * w = 1), pixel
// 1 adds SD * (D * w) with SD = a * 2^s and a * D * w = 2^P + r, r below 2^(P - 29): half
// of B's float spacing and a rest below half of its double spacing.
struct STrapTerm
{
    int nP;
    float fA;
    int nD;
    int nW;
};
// 16773121 * 136 * 241 = 2^39 + 8 and 429325 * 61 * 41 = 2^30 + 1.
const STrapTerm kWideTrap = {39, 16773121.0f, 136, 241};
const STrapTerm kNarrowTrap = {30, 429325.0f, 61, 41};

enum class ScaleKind
{
    // MatrixGridScales of the model, after ScaleWarp by the case's factor.
    Model,
    // The model's with 2^30 for SD_0.
    Fine
};

enum class SceneKind
{
    // The trap in plane nPlane, its values multiples of 2^nExponent.
    Trap,
    // A value of 2^40 in plane nPlane where D is 0: the images' bound fails, the step's
    // own terms keep far below it.
    LargeWhereDIsZero,
    // Small values only, on every plane's grid.
    Small
};

struct SStepCase
{
    const char* szName;
    MotionKind model;
    double dLevelFactor;
    ScaleKind scales;
    SceneKind scene;
    STrapTerm trap;
    int nPlane;
    int nExponent;
    // What CheckSteepestDescent must find.
    bool bEighthSums;
    bool bEighthGrid;
};

struct CStepScene
{
    explicit CStepScene(const SStepCase& c)
        : pModel(MakeModel(c.model)), nParams(pModel->GetParamCount()), pImgI1(CreateGray(kSide, kSide, 100)),
          pImgWarped(CreateGray(kSide, kSide, 100)), pImgConfMap(CreateGray(kSide, kSide, 0))
    {
        pModel->ScaleWarp(c.dLevelFactor, cvPoint2D32f(0, 0));
        vecSD.assign((size_t)nParams * kSide * kSide, 0.0f);
        // Column-major pixel k: x = k / kSide, y = k % kSide. Pixels 0 and 1 are the
        // trap's; the rest weigh eighths of every plane, pixel 9 none.
        for (int k = 0; k < kSide * kSide; k++)
        {
            if (k == 9)
                continue;
            Set(k, 1 + (k * 37) % 200, (k * 11) % 9 - 4);
            for (int j = 0; j < nParams; j++)
                SD(j, k) = k < 2 || j == c.nPlane ? 0.0f : (float)((k * 5 + j * 3) % 17 - 8) / 8;
        }
        if (c.scene == SceneKind::Trap)
        {
            Set(0, 1, 1);
            SD(c.nPlane, 0) = std::ldexp(1.0f, c.trap.nP + 24 + c.nExponent);
            Set(1, c.trap.nW, c.trap.nD);
            SD(c.nPlane, 1) = std::ldexp(c.trap.fA, c.nExponent);
        }
        if (c.scene == SceneKind::LargeWhereDIsZero)
        {
            Set(0, 200, 0);
            SD(c.nPlane, 0) = 0x1p40f;
        }
        MatrixGridScales(*pModel, vecScales);
        if (c.scales == ScaleKind::Fine)
            vecScales[0] = 0x1p30f;
    }

    static std::unique_ptr<CMatrixWarpModel> MakeModel(MotionKind kind)
    {
        if (kind == MotionKind::Similarity)
            return std::make_unique<CPixelMappingModelSimilarity>();
        if (kind == MotionKind::Affine)
            return std::make_unique<CPixelMappingModelAffine>();
        return std::make_unique<CPixelMappingModelTranslation>();
    }

    void Set(int k, int nW, int nD)
    {
        Pixel8U(pImgConfMap, k / kSide, k % kSide) = (unsigned char)nW;
        Pixel8U(pImgI1, k / kSide, k % kSide) = (unsigned char)(100 + nD);
    }
    float& SD(int j, int k) { return vecSD[((size_t)j * kSide + k % kSide) * kSide + k / kSide]; }

    // The packed pixels of the scene, checked as Precompute checks them.
    void Pack(CWeightedPixels& pixels)
    {
        pixels.nParams = nParams;
        for (int k = 0; k < kSide * kSide; k++)
        {
            const int x = k / kSide, y = k % kSide;
            if (Pixel8U(pImgConfMap, x, y) == 0)
                continue;
            pixels.vecW.push_back(Pixel8U(pImgConfMap, x, y));
            pixels.vecD.push_back((float)(Pixel8U(pImgI1, x, y) - Pixel8U(pImgWarped, x, y)));
        }
        const int nCount = pixels.Count();
        pixels.vecE.assign(nCount, 0.0f);
        for (int j = 0; j < nParams; j++)
            for (int k = 0; k < kSide * kSide; k++)
                if (Pixel8U(pImgConfMap, k / kSide, k % kSide) != 0)
                    pixels.vecSD.push_back(SD(j, k));
        pixels.vecGridScale = vecScales;
        CheckSteepestDescent(pixels, nCount);
    }

    std::unique_ptr<CMatrixWarpModel> pModel;
    int nParams;
    CImageHolder pImgI1;
    CImageHolder pImgWarped;
    CImageHolder pImgConfMap;
    std::vector<float> vecSD;
    std::vector<float> vecScales;
};

// b_j in pixel order with one rounding per update, as the fused sums form it.
std::vector<float> FusedSums(const CWeightedPixels& pixels)
{
    std::vector<float> vecB(pixels.nParams, 0.0f);
    for (int j = 0; j < pixels.nParams; j++)
        for (int k = 0; k < pixels.Count(); k++)
            vecB[j] = std::fma(pixels.SD(j)[k], pixels.vecD[k] * (float)pixels.vecW[k], vecB[j]);
    return vecB;
}

class PackedStepBoundTest : public testing::TestWithParam<SStepCase>
{
};

// The packed zero step's F and b against ComputeStep's, in the tier that REGCORE_CPU
// chooses (scripts/test-tiers runs every one).
TEST_P(PackedStepBoundTest, ZeroStepMatchesComputeStepBitForBit)
{
    const SStepCase& c = GetParam();
    CStepScene scene(c);
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(scene.pModel.get(), kSide, kSide));
    cvCopy(scene.pImgWarped, aligner.pImgWarpedI2, NULL);
    for (int j = 0; j < scene.nParams; j++)
        for (int k = 0; k < kSide * kSide; k++)
            Pixel32F(aligner.vecSDImages[j], k / kSide, k % kSide) = scene.SD(j, k);
    cvSetZero(aligner.pMatHessianInv);
    CMatHolder pMatPrev(cvCreateMat(scene.nParams, 1, CV_32FC1));
    CMatHolder pMatStep(cvCreateMat(scene.nParams, 1, CV_32FC1));
    cvSetZero(pMatPrev);
    const float fPlainError = aligner.ComputeStep(scene.pModel.get(), scene.pImgI1, scene.pImgConfMap, pMatPrev, pMatStep);

    CWeightedPixels pixels;
    scene.Pack(pixels);
    ASSERT_EQ(c.bEighthSums, pixels.bEighthSums);
    ASSERT_EQ(c.bEighthGrid, pixels.bEighthGrid);
    CMatHolder pMatB(cvCreateMat(scene.nParams, 1, CV_32FC1));
    const float fError = AccumulateWeightedStep(pixels, pMatPrev, pMatB);
    EXPECT_TRUE(SameBits(fPlainError, fError)) << fPlainError << " against " << fError;
    const std::vector<float> vecFused = FusedSums(pixels);
    for (int j = 0; j < scene.nParams; j++)
    {
        // ComputeStep leaves 2b, exactly doubled.
        const float fPlain = Elem(aligner.pMatB, j, 0);
        EXPECT_TRUE(SameBits(fPlain, 2 * Elem(pMatB, j, 0))) << "b[" << j << "]: " << fPlain / 2 << " against "
                                                             << Elem(pMatB, j, 0);
        if (c.scene == SceneKind::Trap && j == c.nPlane)
        {
            EXPECT_FALSE(SameBits(fPlain, 2 * vecFused[j])) << "the scene sets no trap for the fused sums";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Scenes, PackedStepBoundTest,
    testing::Values(
        // The images' bound and the step's own fail: a check that lets these through fuses.
        SStepCase{"eighths far above the bound", MotionKind::Translation, 1, ScaleKind::Model, SceneKind::Trap,
                  kWideTrap, 1, -3, false, true},
        // Below the bound on their own terms unless these are scaled by the grid's L = 256.
        SStepCase{"affine's x term on its grid above the scaled bound", MotionKind::Affine, 1, ScaleKind::Model,
                  SceneKind::Trap, kNarrowTrap, 3, -11, false, true},
        SStepCase{"similarity's first term at a coarse level above the scaled bound", MotionKind::Similarity, 0.25,
                  ScaleKind::Model, SceneKind::Trap, kNarrowTrap, 0, -9, false, true},
        // Below both bounds unless the sums are scaled by the grid's 2^30.
        SStepCase{"a grid of 2^-33 above both scaled bounds", MotionKind::Translation, 1, ScaleKind::Fine,
                  SceneKind::Trap, kWideTrap, 0, -33, false, true},
        // Multiples of 1/(8 L^2) on a plane of grid L: no grid for the fused sums, though
        // they keep below the bound scaled by L.
        SStepCase{"similarity's values on the products' finer grid", MotionKind::Similarity, 1, ScaleKind::Model,
                  SceneKind::Trap, kNarrowTrap, 1, -19, false, false},
        SStepCase{"affine's values on the products' finer grid", MotionKind::Affine, 1, ScaleKind::Model,
                  SceneKind::Trap, kNarrowTrap, 4, -19, false, false},
        // Where the bounds hold, the fused sums give the plain bits.
        SStepCase{"own terms far below the bound", MotionKind::Affine, 1, ScaleKind::Model,
                  SceneKind::LargeWhereDIsZero, kNarrowTrap, 2, 0, false, true},
        SStepCase{"affine at a fine level within the bound", MotionKind::Affine, 0.25, ScaleKind::Model,
                  SceneKind::Small, kNarrowTrap, 0, 0, true, true},
        SStepCase{"similarity within the bound", MotionKind::Similarity, 1, ScaleKind::Model, SceneKind::Small,
                  kNarrowTrap, 0, 0, true, true}),
    CCaseName());

// One image's own terms |SD| * |D * w| for TermSumsBelowBound, and what it must decide.
struct CTerms
{
    int nParams = 1;
    std::vector<float> vecSD;
    std::vector<float> vecD;
    std::vector<unsigned char> vecW;
    void Add(float fSD, float fD = 1, unsigned char uW = 1)
    {
        vecSD.push_back(fSD);
        vecD.push_back(fD);
        vecW.push_back(uW);
    }
    // Terms 2^nHigh, 2^(nHigh - 1), ..., 2^nLow: 2^(nHigh + 1) - 2^nLow, exactly.
    void AddHalvings(int nHigh, int nLow)
    {
        for (int e = nHigh; e >= nLow; e--)
            Add(std::ldexp(1.0f, e));
    }
};

struct SBoundCase
{
    const char* szName;
    CTerms (*pMake)();
    std::vector<float> vecScales;
    uint32_t nPlanes;
    bool bBelow;
};

CTerms BelowByMoreThanTheMargin()
{
    CTerms t;
    t.AddHalvings(46, 20);
    return t;
}

CTerms AtTheLimit()
{
    CTerms t = BelowByMoreThanTheMargin();
    t.Add(0x1p20f);
    return t;
}

// Eight lanes of -2^30 (-2^30 + 2^10 below) times -128 * 128 = -2^14, and a zero in the
// tail: the magnitudes count.
CTerms NegativeTerms(float fSD)
{
    CTerms t;
    for (int k = 0; k < 8; k++)
        t.Add(fSD, -128, 128);
    t.Add(0);
    return t;
}

CTerms NegativeAtTheLimit()
{
    return NegativeTerms(-0x1p30f);
}

CTerms NegativeBelowTheLimit()
{
    return NegativeTerms(-(0x1p30f - 0x1p10f));
}

// Eight lanes of 2^40 times D * w = 255, about 2^51, and a zero in the tail: a weight is
// a byte up to 255, which the lanes must not read as -1 (8 * 2^40, below the limit).
CTerms FullByteWeights()
{
    CTerms t;
    for (int k = 0; k < 8; k++)
        t.Add(0x1p40f, 1, 255);
    t.Add(0);
    return t;
}

// 2^37: at the limit scaled by 2^10, below it by 2^9.
CTerms ScaledSum()
{
    CTerms t;
    t.AddHalvings(36, 0);
    t.Add(1);
    return t;
}

// SD_0 small, SD_1 at the limit.
CTerms SecondPlaneAtTheLimit()
{
    CTerms t = AtTheLimit();
    t.nParams = 2;
    const size_t nCount = t.vecD.size();
    t.vecSD.insert(t.vecSD.begin(), nCount, 0.125f);
    return t;
}

// Lane 0 of eight (pixels 0, 8, 16, ...) sums halvings exactly to 2^47 - 2^nLowest, then
// loses each of nTerms terms of 3 * 2^-9, below half of its spacing: the lanes' sum falls
// short of the exact one, at the limit or above, by nTerms * 3 * 2^-9 of 2^47.
CTerms ShortfallOfLanes(int nLowest, int nTerms)
{
    CTerms t;
    const int nHalvings = 46 - nLowest + 1;
    for (int k = 0; k < 8 * (nHalvings + nTerms); k++)
    {
        const int nStep = k / 8;
        const float fTerm = nStep < nHalvings ? std::ldexp(1.0f, 46 - nStep) : 3 * 0x1p-9f;
        t.Add(k % 8 == 0 ? fTerm : 0.0f);
    }
    return t;
}

// 2^-6 short: any margin covers it.
CTerms ShortfallOfFewLanes()
{
    return ShortfallOfLanes(-6, 3);
}

// 2^11 short, 2^-36 of the sum: a margin below that lets it pass.
CTerms ShortfallOfManyLanes()
{
    return ShortfallOfLanes(11, 1 << 19);
}

class PackedOwnBoundTest : public testing::TestWithParam<SBoundCase>
{
};

// The check's verdict on sums just either side of kFusedTermSumLimit: below by more than
// its margin passes, at the limit or above fails, however the lanes round on the way.
TEST_P(PackedOwnBoundTest, PassesOnlySumsBelowTheLimit)
{
    if (BestSupportedTier() < CpuTier::Avx2)
        GTEST_SKIP() << "the check runs in the avx2 tier and up";
    const SBoundCase& c = GetParam();
    CTerms t = c.pMake();
    std::vector<float> vecE(t.vecD.size());
    std::vector<float> vecRow(2 * (size_t)t.nParams);
    const int nCount = (int)t.vecD.size();
    const CStepArrays a = {nCount,        nCount,        t.nParams,     t.vecSD.data(), t.vecW.data(),
                           t.vecD.data(), vecE.data(),   vecRow.data(), vecRow.data() + t.nParams};
    EXPECT_EQ(c.bBelow, TermSumsBelowBoundAvx2(a, c.vecScales.empty() ? nullptr : c.vecScales.data(), c.nPlanes));
}

INSTANTIATE_TEST_SUITE_P(
    Sums, PackedOwnBoundTest,
    testing::Values(SBoundCase{"below by more than the margin", BelowByMoreThanTheMargin, {}, 1, true},
                    SBoundCase{"at the limit", AtTheLimit, {}, 1, false},
                    SBoundCase{"negative terms at the limit", NegativeAtTheLimit, {}, 1, false},
                    SBoundCase{"negative terms below the limit", NegativeBelowTheLimit, {}, 1, true},
                    SBoundCase{"weights of 255 above the limit", FullByteWeights, {}, 1, false},
                    SBoundCase{"at the limit scaled by 2^10", ScaledSum, {0x1p10f}, 1, false},
                    SBoundCase{"below the limit scaled by 2^9", ScaledSum, {0x1p9f}, 1, true},
                    SBoundCase{"the second image at the limit", SecondPlaneAtTheLimit, {}, 3, false},
                    SBoundCase{"the second image at the limit outside the mask", SecondPlaneAtTheLimit, {}, 1, true},
                    SBoundCase{"a few terms lost in a lane", ShortfallOfFewLanes, {}, 1, false},
                    SBoundCase{"many terms lost in a lane", ShortfallOfManyLanes, {}, 1, false}),
    CCaseName());
}
