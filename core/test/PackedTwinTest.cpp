// Precompute and Register run over a packed copy of the weighted pixels (the
// ImageAligner*Packed.cpp files) and Precompute makes the gradients in a pass of its own;
// these tests hold them bit for bit to the plain per-pixel arithmetic, to OpenCV's
// gradient calls and to the plain public operations, for parameter counts that
// take the packed path's compile-time and run-time branches, over inputs chosen to
// break a reordered or regrouped sum: random weights with zeros, random images with
// steep gradients, and Jacobians whose entries span many binades down to subnormals.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "TestImages.h"
#include "WrappedRigidModel.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const int kWidth = 96;
const int kHeight = 72;
const float kEps = 0.01f;

// x' = x + s * px, y' = y + s * py for the parameters (px, py), evaluated in double: two
// parameters, so that the packed path takes its run-time parameter count. The scale s
// decides whether the steepest-descent values are multiples of 1/8 (s = 1) or not, and
// how large their sums grow.
class CTranslationModel : public CPixelMappingModel
{
public:
    explicit CTranslationModel(float fScaleOfParams = 1) : fScale(fScaleOfParams) {}

    int GetParamCount() const override { return 2; }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        ptDst.x = (float)((double)ptSrc.x + fTx);
        ptDst.y = (float)((double)ptSrc.y + fTy);
        return true;
    }
    bool Reset() override
    {
        fTx = 0;
        fTy = 0;
        return true;
    }
    // The inverse of the step, composed: t - s * dp.
    bool Update(const CvMat* pMatDeltaP) override
    {
        fTx = (float)((double)fTx - (double)fScale * CV_MAT_ELEM(*pMatDeltaP, float, 0, 0));
        fTy = (float)((double)fTy - (double)fScale * CV_MAT_ELEM(*pMatDeltaP, float, 1, 0));
        return true;
    }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f&) const override
    {
        cvSetZero(pMatJacobian);
        Elem(pMatJacobian, 0, 0) = fScale;
        Elem(pMatJacobian, 1, 1) = fScale;
        return true;
    }

    float fScale;
    float fTx = 0;
    float fTy = 0;
};

// An affine Jacobian, ((x, y, 1, 0, 0, 0), (0, 0, 0, x, y, 1)), with every column scaled
// by its own factor, from subnormal to 1e30: products and sums then cross binades and
// lose their low bits, so that any change in the order of a sum shows. Only Precompute
// uses it.
class CScaledAffineModel : public CPixelMappingModel
{
public:
    static const int kParams = 6;

    int GetParamCount() const override { return kParams; }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        ptDst = ptSrc;
        return true;
    }
    bool Reset() override { return true; }
    bool Update(const CvMat*) override { return true; }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        static const float afScale[kParams] = {1.0f, 3e-41f, 7.25e30f, -1.5e-12f, 2.0f, -4097.0f};
        const float afRow0[kParams] = {pt.x, pt.y, 1, 0, 0, 0};
        const float afRow1[kParams] = {0, 0, 0, pt.x, pt.y, 1};
        for (int i = 0; i < kParams; i++)
        {
            Elem(pMatJacobian, 0, i) = afRow0[i] * afScale[i];
            Elem(pMatJacobian, 1, i) = afRow1[i] * afScale[i];
        }
        return true;
    }
};

bool SameBits(float fA, float fB)
{
    return std::memcmp(&fA, &fB, sizeof(float)) == 0;
}

// Precompute's per-pixel loop as written plainly: x outer, y inner; SD_i = J(0,i) * gx +
// J(1,i) * gy and every element H(i,j) += (SD_i * w) * SD_j, each in double and stored
// as float, from the gradients the aligner computed. Then the doubling.
struct CPlainPrecompute
{
    CPlainPrecompute(const CImageAligner& aligner, const IplImage* pImgConfMap, const CPixelMappingModel& model)
        : nParams(model.GetParamCount()), vecHessian(nParams * nParams, 0.0f),
          vecSD((size_t)nParams * kWidth * kHeight, 0.0f)
    {
        CMatHolder pMatJacobian(cvCreateMat(2, nParams, CV_32FC1));
        std::vector<float> vecPixelSD(nParams);
        for (int x = 0; x < kWidth; x++)
        {
            for (int y = 0; y < kHeight; y++)
            {
                const float fW = CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x);
                if (fW == 0)
                    continue;
                model.GetJacobian(pMatJacobian, cvPoint2D32f((float)x, (float)y));
                const double dGx = CV_IMAGE_ELEM(aligner.pImgGradX, float, y, x);
                const double dGy = CV_IMAGE_ELEM(aligner.pImgGradY, float, y, x);
                for (int i = 0; i < nParams; i++)
                {
                    vecPixelSD[i] = (float)(Elem(pMatJacobian, 0, i) * dGx + Elem(pMatJacobian, 1, i) * dGy);
                    vecSD[((size_t)i * kHeight + y) * kWidth + x] = vecPixelSD[i];
                }
                for (int j = 0; j < nParams; j++)
                {
                    for (int i = 0; i < nParams; i++)
                    {
                        float& fH = vecHessian[i * nParams + j];
                        fH = (float)(fH + ((double)vecPixelSD[i] * fW) * vecPixelSD[j]);
                    }
                }
            }
        }
        for (float& fH : vecHessian)
            fH = (float)(2.0 * fH);
    }

    int nParams;
    std::vector<float> vecHessian;
    std::vector<float> vecSD;
};

// Weights from 0 to 255 at random, about a third of them 0, over the whole image.
IplImage* CreateRandomWeights(int nSeed)
{
    IplImage* pImg = CreateRandomGray(kWidth, kHeight, 0, 255, nSeed);
    CImageHolder pImgDrop(CreateRandomGray(kWidth, kHeight, 0, 2, nSeed + 1));
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            Pixel8U(pImg, x, y) = Pixel8U(pImgDrop, x, y) == 0 ? 0 : Pixel8U(pImg, x, y);
    return pImg;
}

enum class ImageKind
{
    Textured,
    Random
};

enum class ModelKind
{
    Rigid,
    VirtualRigid,
    Translation,
    ScaledAffine
};

struct SPrecomputeCase
{
    const char* szName;
    ModelKind model;
    ImageKind image;
};

// One of each model, and the one a case asks for.
struct CModels
{
    const CPixelMappingModel* Get(ModelKind model) const
    {
        const CPixelMappingModel* apModels[] = {&rigid, &virtualRigid, &translation, &affine};
        return apModels[(int)model];
    }

    CPixelMappingModel3DOF rigid;
    CWrappedRigidModel virtualRigid;
    CTranslationModel translation;
    CScaledAffineModel affine;
};

class PackedPrecomputeTest : public testing::TestWithParam<SPrecomputeCase>
{
};

TEST_P(PackedPrecomputeTest, MatchesThePlainPerPixelLoopBitForBit)
{
    const SPrecomputeCase& c = GetParam();
    const CModels models;
    const CPixelMappingModel* pModel = models.Get(c.model);
    CImageHolder pImgI1(c.image == ImageKind::Textured ? CreateTexturedScene(kWidth, kHeight)
                                                       : CreateRandomGray(kWidth, kHeight, 0, 255, 11));
    for (int nSeed : {3, 5})
    {
        SCOPED_TRACE("weights seed " + std::to_string(nSeed));
        CImageHolder pImgConfMap(CreateRandomWeights(nSeed));
        CImageAligner aligner;
        ASSERT_TRUE(aligner.Alloc(pModel, kWidth, kHeight));
        // The scaled affine Hessian may well be singular in float; its sums are compared all the same.
        aligner.Precompute(pImgI1, pImgConfMap, pModel);
        const CPlainPrecompute plain(aligner, pImgConfMap, *pModel);
        const int n = plain.nParams;
        for (int i = 0; i < n; i++)
            for (int j = 0; j < n; j++)
                EXPECT_TRUE(SameBits(plain.vecHessian[i * n + j], Elem(aligner.pMatHessian, i, j)))
                    << "H(" << i << ", " << j << "): " << plain.vecHessian[i * n + j] << " against "
                    << Elem(aligner.pMatHessian, i, j);
        int nDifferentSD = 0;
        for (int i = 0; i < n; i++)
            for (int y = 0; y < kHeight; y++)
                for (int x = 0; x < kWidth; x++)
                    nDifferentSD += Pixel8U(pImgConfMap, x, y) != 0 &&
                                    !SameBits(plain.vecSD[((size_t)i * kHeight + y) * kWidth + x],
                                              Pixel32F(aligner.vecSDImages[i], x, y));
        EXPECT_EQ(0, nDifferentSD);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Models, PackedPrecomputeTest,
    testing::Values(SPrecomputeCase{"rigid on a texture", ModelKind::Rigid, ImageKind::Textured},
                    SPrecomputeCase{"rigid on noise", ModelKind::Rigid, ImageKind::Random},
                    SPrecomputeCase{"rigid behind the virtual calls", ModelKind::VirtualRigid, ImageKind::Random},
                    SPrecomputeCase{"translation", ModelKind::Translation, ImageKind::Random},
                    SPrecomputeCase{"scaled affine across binades", ModelKind::ScaledAffine, ImageKind::Random}),
    CCaseName());

struct SGradientCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    bool bBottomLeftOrigin;
};

class PackedGradientTest : public testing::TestWithParam<SGradientCase>
{
};

// Precompute's own gradient pass against OpenCV's calls, on noise of every level, where
// the one-pixel and two-pixel sizes leave only replicated borders.
TEST_P(PackedGradientTest, MatchesSobelScaledByAnEighthBitForBit)
{
    const SGradientCase& c = GetParam();
    for (int nSeed : {1, 2})
    {
        SCOPED_TRACE("seed " + std::to_string(nSeed));
        CImageHolder pImgI1(CreateRandomGray(c.nWidth, c.nHeight, 0, 255, nSeed));
        pImgI1->origin = c.bBottomLeftOrigin ? IPL_ORIGIN_BL : IPL_ORIGIN_TL;
        CImageHolder pImgConfMap(CreateGray(c.nWidth, c.nHeight, 255));
        CPixelMappingModel3DOF model;
        CImageAligner aligner;
        ASSERT_TRUE(aligner.Alloc(&model, c.nWidth, c.nHeight));
        // The Hessian of the smallest images is singular; the gradients come first all the same.
        aligner.Precompute(pImgI1, pImgConfMap, &model);

        const CvSize size = cvSize(c.nWidth, c.nHeight);
        CImageHolder pImgGradX(cvCreateImage(size, IPL_DEPTH_32F, 1));
        CImageHolder pImgGradY(cvCreateImage(size, IPL_DEPTH_32F, 1));
        cvSobel(pImgI1, pImgGradX, 1, 0, 3);
        cvConvertScale(pImgGradX, pImgGradX, 0.125, 0);
        cvSobel(pImgI1, pImgGradY, 0, 1, 3);
        cvConvertScale(pImgGradY, pImgGradY, 0.125, 0);
        int nDifferent = 0;
        for (int y = 0; y < c.nHeight; y++)
        {
            for (int x = 0; x < c.nWidth; x++)
            {
                nDifferent += !SameBits(Pixel32F(pImgGradX, x, y), Pixel32F(aligner.pImgGradX, x, y));
                nDifferent += !SameBits(Pixel32F(pImgGradY, x, y), Pixel32F(aligner.pImgGradY, x, y));
            }
        }
        EXPECT_EQ(0, nDifferent);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, PackedGradientTest,
                         testing::Values(SGradientCase{"one pixel", 1, 1, false}, SGradientCase{"one row", 7, 1, false},
                                         SGradientCase{"one column", 1, 7, false},
                                         SGradientCase{"two by two", 2, 2, false},
                                         SGradientCase{"odd sizes", 17, 9, false},
                                         SGradientCase{"the scenes' size", 320, 240, false},
                                         SGradientCase{"bottom-left origin", 17, 9, true}),
                         CCaseName());

struct SRun
{
    bool bOk;
    int nIters;
};

// Register's loop written with the public operations of the aligner.
SRun RegisterPlainly(CImageAligner& aligner, const IplImage* pImgI1, const IplImage* pImgConfMap,
                     const IplImage* pImgI2, CPixelMappingModel* pModel, int nMaxInnerIters)
{
    if (!aligner.Alloc(pModel, pImgI1->width, pImgI1->height) || !aligner.Precompute(pImgI1, pImgConfMap, pModel))
        return {false, 0};
    CConvergenceMonitor monitor;
    for (int i = 0;; i++)
    {
        aligner.WarpImageI2(pImgI2, pImgConfMap, pModel);
        cvSet(aligner.pMatPrevDeltaP, cvScalarAll(0), NULL);
        float fError = 0;
        for (int j = 1;; j++)
        {
            fError = aligner.ComputeStep(pModel, pImgI1, pImgConfMap, aligner.pMatPrevDeltaP, aligner.pMatDeltaP);
            const StopCriterion verdict =
                j < nMaxInnerIters ? CImageAligner::IsInnerLoopReady(aligner.pMatPrevDeltaP, aligner.pMatDeltaP, kEps)
                                   : MAX_ITERS_REACHED;
            cvCopy(aligner.pMatDeltaP, aligner.pMatPrevDeltaP, NULL);
            if (verdict != NONE)
                break;
        }
        if (!pModel->Update(aligner.pMatDeltaP))
            return {false, 0};
        if (monitor.IsReady(aligner.pMatDeltaP, kEps, i, fError, CImageAligner::kMaxNoImprovement) != NONE)
            return {true, i};
    }
}

void ExpectSameVector(const CvMat* pMatPlain, const CvMat* pMatPacked, const char* szName)
{
    for (int i = 0; i < pMatPlain->rows; i++)
    {
        EXPECT_TRUE(SameBits(CV_MAT_ELEM(*pMatPlain, float, i, 0), CV_MAT_ELEM(*pMatPacked, float, i, 0)))
            << szName << "[" << i << "]";
    }
}

enum class SceneKind
{
    // A texture, shifted by (-3.5, 2.25): part of the pixels leave I2.
    ShiftedTexture,
    // Noise of every level in both images: steep gradients, large differences and sums
    // that cancel.
    Noise
};

struct SRegisterCase
{
    const char* szName;
    SceneKind scene;
    // 0 for the rigid model, else the translation's scale.
    float fTranslationScale;
    int nWidth;
    int nHeight;
    int nMaxInnerIters;
    // Outer iterations the registration takes at least: 0 where the first step already
    // meets the threshold.
    int nMinIters;
};

void MakeRegisterScene(const SRegisterCase& c, IplImage*& pImgI1, IplImage*& pImgI2)
{
    if (c.scene == SceneKind::Noise)
    {
        pImgI1 = CreateRandomGray(c.nWidth, c.nHeight, 0, 255, 21);
        pImgI2 = CreateRandomGray(c.nWidth, c.nHeight, 0, 255, 22);
        return;
    }
    pImgI1 = CreateTexturedScene(c.nWidth, c.nHeight);
    pImgI2 = cvCreateImage(cvSize(c.nWidth, c.nHeight), IPL_DEPTH_8U, 1);
    CMatHolder pMatShift(cvCreateMat(2, 3, CV_32FC1));
    cvSetZero(pMatShift);
    Elem(pMatShift, 0, 0) = 1;
    Elem(pMatShift, 1, 1) = 1;
    Elem(pMatShift, 0, 2) = -3.5f;
    Elem(pMatShift, 1, 2) = 2.25f;
    cvWarpAffine(pImgI1, pImgI2, pMatShift, CV_INTER_LINEAR + CV_WARP_FILL_OUTLIERS, cvScalarAll(0));
}

class PackedRegisterTest : public testing::TestWithParam<SRegisterCase>
{
};

// The step sums take their fused first step where the steepest-descent values are
// multiples of 1/8 and their sums small enough, the plain one elsewhere: cases on both
// sides of that line, with varying weights.
TEST_P(PackedRegisterTest, MatchesThePlainOperationsBitForBit)
{
    const SRegisterCase& c = GetParam();
    IplImage* pImgMadeI1 = NULL;
    IplImage* pImgMadeI2 = NULL;
    MakeRegisterScene(c, pImgMadeI1, pImgMadeI2);
    CImageHolder pImgI1(pImgMadeI1);
    CImageHolder pImgI2(pImgMadeI2);
    CImageHolder pImgConfMap(CreateRandomGray(c.nWidth, c.nHeight, 0, 255, 7));

    CPixelMappingModel3DOF rigidPacked;
    CPixelMappingModel3DOF rigidPlain;
    CTranslationModel translationPacked(c.fTranslationScale);
    CTranslationModel translationPlain(c.fTranslationScale);
    const bool bRigid = c.fTranslationScale == 0;
    CPixelMappingModel* pModelPacked = bRigid ? (CPixelMappingModel*)&rigidPacked : &translationPacked;
    CPixelMappingModel* pModelPlain = bRigid ? (CPixelMappingModel*)&rigidPlain : &translationPlain;
    CImageAligner alignerPacked;
    CImageAligner alignerPlain;
    int nIters = -1;
    const bool bOk =
        alignerPacked.Register(pImgI1, pImgConfMap, pImgI2, pModelPacked, kEps, &nIters, kEps, c.nMaxInnerIters);
    const SRun plain = RegisterPlainly(alignerPlain, pImgI1, pImgConfMap, pImgI2, pModelPlain, c.nMaxInnerIters);
    ASSERT_TRUE(plain.bOk);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(plain.nIters, nIters);
    EXPECT_GE(nIters, c.nMinIters);
    for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++)
            EXPECT_TRUE(SameBits(Elem(rigidPlain.pMatW, r, col), Elem(rigidPacked.pMatW, r, col)));
    EXPECT_TRUE(SameBits(translationPlain.fTx, translationPacked.fTx));
    EXPECT_TRUE(SameBits(translationPlain.fTy, translationPacked.fTy));
    ExpectSameVector(alignerPlain.pMatB, alignerPacked.pMatB, "b");
    ExpectSameVector(alignerPlain.pMatDeltaP, alignerPacked.pMatDeltaP, "dp");
    EXPECT_EQ(0, std::memcmp(alignerPlain.pImgWarpedI2->imageData, alignerPacked.pImgWarpedI2->imageData,
                             alignerPlain.pImgWarpedI2->imageSize));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackedRegisterTest,
    testing::Values(SRegisterCase{"translation, one step", SceneKind::ShiftedTexture, 1, kWidth, kHeight, 1, 3},
                    SRegisterCase{"translation, two steps", SceneKind::ShiftedTexture, 1, kWidth, kHeight, 2, 3},
                    SRegisterCase{"translation in thirds", SceneKind::ShiftedTexture, 1.0f / 3, kWidth, kHeight, 2, 3},
                    SRegisterCase{"translation with huge sums", SceneKind::ShiftedTexture, 0x1p30f, kWidth, kHeight,
                                  1, 0},
                    SRegisterCase{"rigid on noise", SceneKind::Noise, 0, 320, 240, 1, 1},
                    SRegisterCase{"rigid on large noise", SceneKind::Noise, 0, 800, 600, 2, 0}),
    CCaseName());

// The update of the fused first step against SumErrors' update, over sequences built to
// break it: terms that are multiples of 1/8 as large as its bounds allow, sums that grow
// across binades and cancel back to 0, and partial sums placed so that the next term
// ends on or beside a halfway point of float, where two roundings part from one.
TEST(PackedStepSums, FusedUpdateOfMultiplesOfAnEighthMatchesTheDoubleUpdate)
{
    CvRNG rng = cvRNG(99);
    auto Uniform = [&rng](int nLow, int nHigh) { return nLow + (int)(cvRandInt(&rng) % (unsigned)(nHigh - nLow + 1)); };
    int nDifferent = 0;
    int nUpdates = 0;
    auto Update = [&nDifferent, &nUpdates](float fSum, float fSD, float fD, float fW)
    {
        const float fDouble = (float)(((double)fSD * fD) * fW + fSum);
        const float fFused = std::fma(fSD, fD * fW, fSum);
        nDifferent += !SameBits(fDouble, fFused);
        nUpdates++;
        return fDouble;
    };
    // Growth towards the bounds (sums of |SD| * 255 * 255 up to about 2^45) and back, with
    // every sign of term.
    for (int nRun = 0; nRun < 40; nRun++)
    {
        float fSum = 0;
        const int nSign = nRun % 2 == 0 ? 1 : -1;
        for (int k = 0; k < 20000; k++)
        {
            const float fSD = (float)(nSign * Uniform(-(1 << 18), 1 << 20)) / 8;
            const float fD = (float)Uniform(-255, 255);
            const float fW = (float)Uniform(1, 255);
            fSum = Update(fSum, k < 15000 ? fSD : -fSD, fD, fW);
        }
    }
    // A partial sum of every binade from 2^3 to 2^47 and a term that lands on a halfway
    // point of float or an eighth beside it, where that term is a float.
    for (int nExponent = 3; nExponent <= 47; nExponent++)
    {
        for (int nCase = 0; nCase < 200; nCase++)
        {
            const float fSum = std::ldexp((float)Uniform(1 << 23, (1 << 24) - 1), nExponent - 23);
            const double dHalfUlp = std::ldexp(1.0, nExponent - 24);
            const double dSign = nCase % 2 == 0 ? 1 : -1;
            const double dTerm = (dHalfUlp * (1 + 2 * Uniform(0, 3)) + Uniform(-1, 1) / 8.0) * dSign;
            const float fSD = (float)dTerm;
            if ((double)fSD != dTerm)
                continue;
            Update(fSum, fSD, 1, 1);
            // The same term as (SD / 4) * 2 * 2, where SD / 4 is a multiple of 1/8 too.
            if (std::floor(2.0 * fSD) == 2.0 * fSD)
                Update(fSum, fSD / 4, 2, 2);
        }
    }
    EXPECT_GT(nUpdates, 800000);
    EXPECT_EQ(0, nDifferent);
}
}
