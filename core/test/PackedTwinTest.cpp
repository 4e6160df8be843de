// Precompute and Register run over a packed copy of the weighted pixels (the
// ImageAligner*Packed.cpp files) and Precompute makes the gradients in a pass of its own;
// these tests hold them bit for bit to the plain per-pixel arithmetic, to OpenCV's
// gradient calls and to the plain public operations, for parameter counts that
// take the packed path's compile-time and run-time branches, over inputs chosen to
// break a reordered or regrouped sum: random weights with zeros, random images with
// steep gradients, and Jacobians whose entries span many binades down to subnormals.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "PixelLanes.h"
#include "ImageAlignerPacked.h"
#include "PixelExpressions.h"
#include "StepPasses.h"
#include "TestImages.h"
#include "WrappedRigidModel.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"
#include "regcore/PixelMappingModelAffine.h"
#include "regcore/PixelMappingModelHomography.h"
#include "regcore/PixelMappingModelSimilarity.h"
#include "regcore/PixelMappingModelTranslation.h"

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

// Precompute's per-pixel loop as written plainly: x outer, y inner; SD_i = J(0,i) * gx +
// J(1,i) * gy and every element H(i,j) += (SD_i * w) * SD_j, each in double and stored
// as float, from the gradients the aligner computed; with bLanes (the built-in matrix
// models), the weighted pixel k adds to lane k mod 8 of each element and the lanes are
// added at the end. Then the doubling.
struct CPlainPrecompute
{
    CPlainPrecompute(const CImageAligner& aligner, const IplImage* pImgConfMap, const CPixelMappingModel& model,
                     bool bLanes)
        : nParams(model.GetParamCount()), vecHessian(nParams * nParams, 0.0f),
          vecSD((size_t)nParams * kWidth * kHeight, 0.0f)
    {
        CMatHolder pMatJacobian(cvCreateMat(2, nParams, CV_32FC1));
        std::vector<float> vecPixelSD(nParams);
        const int nLanes = bLanes ? kPixelLanes : 1;
        std::vector<float> vecLanes(vecHessian.size() * nLanes, 0.0f);
        int nWeighted = 0;
        for (int x = 0; x < kWidth; x++)
        {
            for (int y = 0; y < kHeight; y++)
            {
                const float fW = CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x);
                if (fW == 0)
                    continue;
                model.GetJacobian(pMatJacobian, cvPoint2D32f((float)x, (float)y));
                const float fGx = CV_IMAGE_ELEM(aligner.pImgGradX, float, y, x);
                const float fGy = CV_IMAGE_ELEM(aligner.pImgGradY, float, y, x);
                for (int i = 0; i < nParams; i++)
                {
                    vecPixelSD[i] = SteepestDescentValue(Elem(pMatJacobian, 0, i), Elem(pMatJacobian, 1, i), fGx, fGy);
                    vecSD[((size_t)i * kHeight + y) * kWidth + x] = vecPixelSD[i];
                }
                const int nLane = nWeighted++ % nLanes;
                for (int j = 0; j < nParams; j++)
                {
                    for (int i = 0; i < nParams; i++)
                    {
                        float& fH = vecLanes[(i * nParams + j) * nLanes + nLane];
                        fH = AddHessianTerm(fH, vecPixelSD[i], fW, vecPixelSD[j]);
                    }
                }
            }
        }
        for (size_t e = 0; e < vecHessian.size(); e++)
            vecHessian[e] = bLanes ? CombineLanes(&vecLanes[e * nLanes]) : vecLanes[e];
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

// Weights from 1 to 255 at random on a rectangle inside the image, 0 around it.
IplImage* CreateFilledAreaWeights(int nSeed)
{
    IplImage* pImg = CreateRandomGray(kWidth, kHeight, 1, 255, nSeed);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            if (x < 5 || x >= kWidth - 7 || y < 3 || y >= kHeight - 4)
                Pixel8U(pImg, x, y) = 0;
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
    ScaledAffine,
    BuiltInTranslation,
    BuiltInSimilarity,
    BuiltInAffine,
    BuiltInHomography
};

// The models whose Hessian sums in lanes: the built-in matrix models, not classes
// derived from a model.
bool IsBuiltInMatrixModel(ModelKind model)
{
    return model >= ModelKind::BuiltInTranslation;
}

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
        const CPixelMappingModel* apModels[] = {&rigid,           &virtualRigid,      &translation,
                                                &affine,          &builtInTranslation, &builtInSimilarity,
                                                &builtInAffine,   &builtInHomography};
        return apModels[(int)model];
    }

    CPixelMappingModel3DOF rigid;
    CWrappedRigidModel virtualRigid;
    CTranslationModel translation;
    CScaledAffineModel affine;
    // The matrix models' steepest-descent values come from their Jacobian's formula
    // inline, their Hessian's sums side by side in the avx512 tier's lanes.
    CPixelMappingModelTranslation builtInTranslation;
    CPixelMappingModelSimilarity builtInSimilarity;
    CPixelMappingModelAffine builtInAffine;
    CPixelMappingModelHomography builtInHomography;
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
    // Two maps with holes, and one whose weights fill a rectangle, which the packing
    // takes by transposes.
    for (int nSeed : {3, 5, 7})
    {
        SCOPED_TRACE("weights seed " + std::to_string(nSeed));
        CImageHolder pImgConfMap(nSeed == 7 ? CreateFilledAreaWeights(nSeed) : CreateRandomWeights(nSeed));
        CImageAligner aligner;
        ASSERT_TRUE(aligner.Alloc(pModel, kWidth, kHeight));
        // The scaled affine Hessian may well be singular in float; its sums are compared all the same.
        aligner.Precompute(pImgI1, pImgConfMap, pModel);
        const CPlainPrecompute plain(aligner, pImgConfMap, *pModel, IsBuiltInMatrixModel(c.model));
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
                    SPrecomputeCase{"scaled affine across binades", ModelKind::ScaledAffine, ImageKind::Random},
                    SPrecomputeCase{"built-in translation", ModelKind::BuiltInTranslation, ImageKind::Random},
                    SPrecomputeCase{"built-in similarity", ModelKind::BuiltInSimilarity, ImageKind::Textured},
                    SPrecomputeCase{"built-in affine", ModelKind::BuiltInAffine, ImageKind::Random},
                    SPrecomputeCase{"built-in homography", ModelKind::BuiltInHomography, ImageKind::Random}),
    CCaseName());

// ConfMaps whose weighted pixels leave holes, break each column into several runs and
// make an area narrower than the image that rows widen on the left and on the right.
enum class ShapeKind
{
    StripesWithHoles,
    Diamond,
    // A rectangle and, in later rows, one pixel just beyond its left and its right side.
    RectangleWithNotches,
    SideColumns,
    OneColumn,
    LastCornerPixel
};

struct SShapeCase
{
    const char* szName;
    ShapeKind shape;
    // Whether Register succeeds on the shifted texture with this ConfMap.
    bool bRegisters;
};

bool IsWeighted(ShapeKind shape, int x, int y)
{
    switch (shape)
    {
    case ShapeKind::StripesWithHoles:
        return x >= 10 && x < 81 && y >= 8 && y < 61 && ((y / 3) % 2 == 0 || x % 5 == 0) &&
               !(x >= 30 && x < 39 && y >= 20 && y < 29);
    case ShapeKind::Diamond:
        return std::abs(x - 48) + std::abs(y - 36) <= 30 && (x + y) % 7 != 0;
    case ShapeKind::RectangleWithNotches:
        return (x >= 20 && x < 70 && y >= 10 && y < 60) || (x == 19 && y == 50) || (x == 70 && y == 55);
    case ShapeKind::SideColumns:
        return x == 0 || x == kWidth - 1;
    case ShapeKind::OneColumn:
        return x == 40 && y >= 10 && y < 61;
    case ShapeKind::LastCornerPixel:
        return x == kWidth - 1 && y == kHeight - 1;
    }
    return false;
}

IplImage* CreateShapedConfMap(ShapeKind shape)
{
    IplImage* pImg = CreateGray(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            Pixel8U(pImg, x, y) = IsWeighted(shape, x, y) ? (unsigned char)(1 + (x * 7 + y * 13) % 255) : 0;
    return pImg;
}

class PackedShapeTest : public testing::TestWithParam<SShapeCase>
{
};

// Every model's packed pass against the plain loop, where the packing has to find the
// area and skip every hole; no pixel of weight 0 has its steepest-descent value written.
TEST_P(PackedShapeTest, PrecomputeMatchesThePlainLoopAndWritesOnlyWeightedPixels)
{
    const float kUntouched = -1234.5f;
    CImageHolder pImgConfMap(CreateShapedConfMap(GetParam().shape));
    CImageHolder pImgI1(CreateRandomGray(kWidth, kHeight, 0, 255, 13));
    const CModels models;
    for (ModelKind kind : {ModelKind::Rigid, ModelKind::VirtualRigid, ModelKind::Translation})
    {
        SCOPED_TRACE("model " + std::to_string((int)kind));
        const CPixelMappingModel* pModel = models.Get(kind);
        CImageAligner aligner;
        ASSERT_TRUE(aligner.Alloc(pModel, kWidth, kHeight));
        for (IplImage* pImgSD : aligner.vecSDImages)
            cvSet(pImgSD, cvScalarAll(kUntouched), NULL);
        // One pixel gives a singular Hessian; its sums are compared all the same.
        aligner.Precompute(pImgI1, pImgConfMap, pModel);
        const CPlainPrecompute plain(aligner, pImgConfMap, *pModel, IsBuiltInMatrixModel(kind));
        const int n = plain.nParams;
        for (int i = 0; i < n * n; i++)
            EXPECT_TRUE(SameBits(plain.vecHessian[i], Elem(aligner.pMatHessian, i / n, i % n))) << "H element " << i;
        int nDifferentSD = 0;
        for (int i = 0; i < n; i++)
        {
            for (int y = 0; y < kHeight; y++)
            {
                for (int x = 0; x < kWidth; x++)
                {
                    const float fPacked = Pixel32F(aligner.vecSDImages[i], x, y);
                    const float fExpected = Pixel8U(pImgConfMap, x, y) != 0
                                                ? plain.vecSD[((size_t)i * kHeight + y) * kWidth + x]
                                                : kUntouched;
                    nDifferentSD += !SameBits(fExpected, fPacked);
                }
            }
        }
        EXPECT_EQ(0, nDifferentSD);
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, PackedShapeTest,
                         testing::Values(SShapeCase{"stripes with holes", ShapeKind::StripesWithHoles, true},
                                         SShapeCase{"diamond", ShapeKind::Diamond, true},
                                         SShapeCase{"rectangle with notches", ShapeKind::RectangleWithNotches, true},
                                         SShapeCase{"side columns", ShapeKind::SideColumns, true},
                                         SShapeCase{"one column", ShapeKind::OneColumn, true},
                                         SShapeCase{"last corner pixel", ShapeKind::LastCornerPixel, false}),
                         CCaseName());

struct SGradientCase
{
    const char* szName;
    int nWidth;
    int nHeight;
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
                         testing::Values(SGradientCase{"one pixel", 1, 1}, SGradientCase{"one row", 7, 1},
                                         SGradientCase{"one column", 1, 7}, SGradientCase{"two by two", 2, 2},
                                         SGradientCase{"odd sizes", 17, 9},
                                         SGradientCase{"the scenes' size", 320, 240}),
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

// Register over the shaped ConfMaps, whose warp, stored image and steps read the packed
// positions, weights and I1 values.
TEST_P(PackedShapeTest, RegisterMatchesThePlainOperationsBitForBit)
{
    const SRegisterCase scene = {"shifted texture", SceneKind::ShiftedTexture, 0, kWidth, kHeight, 1, 0};
    IplImage* pImgMadeI1 = NULL;
    IplImage* pImgMadeI2 = NULL;
    MakeRegisterScene(scene, pImgMadeI1, pImgMadeI2);
    CImageHolder pImgI1(pImgMadeI1);
    CImageHolder pImgI2(pImgMadeI2);
    CImageHolder pImgConfMap(CreateShapedConfMap(GetParam().shape));
    CPixelMappingModel3DOF rigidPacked;
    CPixelMappingModel3DOF rigidPlain;
    CImageAligner alignerPacked;
    CImageAligner alignerPlain;
    int nIters = -1;
    const bool bOk = alignerPacked.Register(pImgI1, pImgConfMap, pImgI2, &rigidPacked, kEps, &nIters, kEps, 1);
    const SRun plain = RegisterPlainly(alignerPlain, pImgI1, pImgConfMap, pImgI2, &rigidPlain, 1);
    EXPECT_EQ(GetParam().bRegisters, plain.bOk);
    ASSERT_EQ(plain.bOk, bOk);
    if (!bOk)
        return;
    EXPECT_EQ(plain.nIters, nIters);
    for (int r = 0; r < 3; r++)
        for (int col = 0; col < 3; col++)
            EXPECT_TRUE(SameBits(Elem(rigidPlain.pMatW, r, col), Elem(rigidPacked.pMatW, r, col)));
    EXPECT_EQ(0, std::memcmp(alignerPlain.pImgWarpedI2->imageData, alignerPacked.pImgWarpedI2->imageData,
                             alignerPlain.pImgWarpedI2->imageSize));
}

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
        const float fDouble = AddGradientTerm(fSum, fSD, fD, fW);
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
    // A partial sum of every binade from 2^3 to the bound's, 2^47, and a term that lands
    // on a halfway point of float or an eighth beside it, where that term is a float.
    for (int nExponent = 3; nExponent <= std::ilogb(kFusedTermSumLimit); nExponent++)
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
// The checks of Precompute's last pass as they were first written: in pixel order, the
// sum of |SD_j| in one chain, ending at the first value that fails.
struct SChecks
{
    bool bFinite;
    bool bEighths;
};

SChecks CheckPlainly(const std::vector<float>& vecSD, int nParams, int nDone)
{
    const int nCount = (int)vecSD.size() / nParams;
    SChecks checks = {true, nDone == nCount};
    for (float fValue : vecSD)
        checks.bFinite = checks.bFinite && std::isfinite(fValue);
    for (int j = 0; checks.bEighths && j < nParams; j++)
    {
        double dSum = 0;
        for (int k = 0; checks.bEighths && k < nCount; k++)
        {
            const double dEighths = 8.0 * vecSD[(size_t)j * nCount + k];
            checks.bEighths = std::isfinite(dEighths) && std::floor(dEighths) == dEighths;
            dSum += std::fabs((double)vecSD[(size_t)j * nCount + k]);
        }
        checks.bEighths = checks.bEighths && dSum * kMaxErrorTimesWeight < kFusedTermSumLimit;
    }
    return checks;
}

SChecks CheckPacked(const std::vector<float>& vecSD, int nParams, int nDone)
{
    CWeightedPixels pixels;
    pixels.nParams = nParams;
    pixels.vecW.assign(vecSD.size() / nParams, 1);
    pixels.vecSD = vecSD;
    CheckSteepestDescent(pixels, nDone);
    return {pixels.bFiniteSD, pixels.bEighthSums};
}

// The checks count in lanes and split the sum of |SD_j| into partial sums; they must
// decide as the plain checks do. Values that fail at every place of a lane and in the
// tail, zeros of both signs, subnormals, values just off a multiple of 1/8 and huge
// ones, sums on either side of the bound, and random values across binades.
TEST(PackedChecks, LanesDecideAsThePlainChecks)
{
    // The smallest sum of multiples of 1/8 at which the bound fails: 17314873 eighths.
    const double dBound = std::ceil(kFusedTermSumLimit / kMaxErrorTimesWeight * 8) / 8;
    ASSERT_GE(dBound * kMaxErrorTimesWeight, kFusedTermSumLimit);
    ASSERT_LT((dBound - 0.125) * kMaxErrorTimesWeight, kFusedTermSumLimit);
    CvRNG rng = cvRNG(5);
    auto Uniform = [&rng](int nLow, int nHigh) { return nLow + (int)(cvRandInt(&rng) % (unsigned)(nHigh - nLow + 1)); };
    int nCases = 0;
    int anEighths[2] = {0, 0};
    auto Expect = [&](const std::vector<float>& vecSD, int nParams, int nDone, const char* szWhat)
    {
        const SChecks plain = CheckPlainly(vecSD, nParams, nDone);
        const SChecks packed = CheckPacked(vecSD, nParams, nDone);
        EXPECT_EQ(plain.bFinite, packed.bFinite) << szWhat << ", case " << nCases;
        EXPECT_EQ(plain.bEighths, packed.bEighths) << szWhat << ", case " << nCases;
        anEighths[plain.bEighths]++;
        nCases++;
    };
    const float afOdd[] = {0.0625f, -0.0625f, 0x1p20f - 0.0625f, 1e-45f, -1e-40f, 0x1p-30f,
                           INFINITY, -INFINITY, NAN, 3.3f};
    for (int nCount : {1, 7, 8, 9, 16, 23, 1003})
    {
        std::vector<float> vecSD(2 * (size_t)nCount);
        for (float& fValue : vecSD)
            fValue = (float)Uniform(-8000, 8000) / 8;
        Expect(vecSD, 2, nCount, "eighths");
        Expect(vecSD, 2, nCount - 1, "a pixel not done");
        for (int nPlace : {0, 3, 7, nCount / 2, nCount - 1, nCount, 2 * nCount - 1})
        {
            if (nPlace >= 2 * nCount)
                continue;
            for (float fOdd : afOdd)
            {
                std::vector<float> vecOdd = vecSD;
                vecOdd[nPlace] = fOdd;
                Expect(vecOdd, 2, nCount, "one odd value");
            }
        }
        std::vector<float> vecZeros(2 * (size_t)nCount, -0.0f);
        vecZeros[nCount / 2] = 0.0f;
        Expect(vecZeros, 2, nCount, "zeros");
    }
    // Sums of one image on the bound and one eighth below it (about 2^31), made of
    // pieces of 2^21 of both signs and a rest, in every lane's share.
    for (double dTotal : {dBound, dBound - 0.125})
    {
        for (int nCount : {1033, 1040, 3001})
        {
            std::vector<float> vecSD(nCount, 0.0f);
            double dLeft = dTotal;
            for (int k = 0; dLeft > 0x1p21; k++)
            {
                vecSD[k] = k % 2 == 0 ? -0x1p21f : 0x1p21f;
                dLeft -= 0x1p21;
            }
            vecSD[nCount - 1] = (float)dLeft;
            ASSERT_EQ(dLeft, (double)vecSD[nCount - 1]);
            Expect(vecSD, 1, nCount, "a sum at the bound");
            EXPECT_EQ(dTotal < dBound, CheckPacked(vecSD, 1, nCount).bEighths);
        }
    }
    // Random multiples of 1/8 and of 1/16 across binades, huge ones among them, scaled
    // towards the bound.
    for (int nTrial = 0; nTrial < 400; nTrial++)
    {
        const int nCount = Uniform(1, 300);
        const int nLowExponent = nTrial % 4 == 0 ? -4 : -3;
        std::vector<float> vecSD(2 * (size_t)nCount);
        for (float& fValue : vecSD)
            fValue = std::ldexp((float)Uniform(-(1 << 20), 1 << 20), Uniform(nLowExponent, nTrial % 8 == 1 ? 90 : 0));
        Expect(vecSD, 2, nCount, "random values");
    }
    EXPECT_GT(anEighths[0], 100);
    EXPECT_GT(anEighths[1], 100);
}
}
