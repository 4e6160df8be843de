#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const int kSceneWidth = 320;
const int kSceneHeight = 240;
const CvRect kSceneRect = {100, 50, 150, 150};

// A textured I1, and I2 showing it rotated by 3 degrees about the centre and shifted
// by (4, -2): the true matrix maps I1 positions to the I2 positions of the same content.
class CRotatedScene
{
public:
    CRotatedScene()
        : pImgI1(CreateTexturedScene(kSceneWidth, kSceneHeight)),
          pImgI2(cvCreateImage(cvSize(kSceneWidth, kSceneHeight), IPL_DEPTH_8U, 1)),
          pImgConfMap(CreateConfMap(kSceneWidth, kSceneHeight, kSceneRect, 255)),
          pMatTrue(cvCreateMat(2, 3, CV_32FC1))
    {
        cv2DRotationMatrix(cvPoint2D32f(kSceneWidth / 2, kSceneHeight / 2), 3, 1, pMatTrue);
        Elem(pMatTrue, 0, 2) += 4;
        Elem(pMatTrue, 1, 2) += -2;
        cvWarpAffine(pImgI1, pImgI2, pMatTrue, CV_INTER_LINEAR + CV_WARP_FILL_OUTLIERS, cvScalarAll(0));
    }

    CImageHolder pImgI1;
    CImageHolder pImgI2;
    CImageHolder pImgConfMap;
    CMatHolder pMatTrue;
};

// Delegates to the real model and counts what the aligner asks of it. Alloc, Precompute
// and every ComputeStep each ask for the parameter count once, so the count of those
// calls tells how many Gauss-Newton steps a registration took.
class CCountingModel : public CPixelMappingModel
{
public:
    int GetParamCount() const override
    {
        nParamCountCalls++;
        return model.GetParamCount();
    }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        return model.MapPixel(ptSrc, ptDst);
    }
    bool Reset() override { return model.Reset(); }
    bool Update(const CvMat* pMatDeltaP) override
    {
        nUpdateCalls++;
        return model.Update(pMatDeltaP);
    }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        return model.GetJacobian(pMatJacobian, pt);
    }

    CPixelMappingModel3DOF model;
    mutable int nParamCountCalls = 0;
    int nUpdateCalls = 0;
};

// Brings one more ConfMap pixel into place with every Update, up to nMaxPlaced; the
// others are mapped onto I2's origin. The error thus falls in each outer iteration
// until the budget is spent and stays flat after it. The Jacobian is the rigid
// model's, so that Precompute succeeds; the steps themselves are ignored.
class CPixelByPixelModel : public CPixelMappingModel
{
public:
    CPixelByPixelModel(CvRect rectPlaced, int nMaxPlacedPixels) : rect(rectPlaced), nMaxPlaced(nMaxPlacedPixels) {}

    int GetParamCount() const override { return 3; }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        const int nIndex = ((int)ptSrc.y - rect.y) * rect.width + ((int)ptSrc.x - rect.x);
        const int nPlaced = nUpdateCalls < nMaxPlaced ? nUpdateCalls : nMaxPlaced;
        ptDst = nIndex < nPlaced ? ptSrc : cvPoint2D32f(0, 0);
        return true;
    }
    bool Reset() override { return true; }
    bool Update(const CvMat*) override
    {
        nUpdateCalls++;
        return true;
    }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        return rigid.GetJacobian(pMatJacobian, pt);
    }

    CvRect rect;
    int nMaxPlaced;
    int nUpdateCalls = 0;

private:
    CPixelMappingModel3DOF rigid;
};

void ExpectWarpEquals(CvMat* pMatExpected, CvMat* pMatActual)
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(Elem(pMatExpected, r, c), Elem(pMatActual, r, c)) << "W(" << r << ", " << c << ")";
}
}

TEST(Register, IdenticalImagesStopInTheFirstIteration)
{
    CImageHolder pImgI1(CreateTexturedScene(kSceneWidth, kSceneHeight));
    CImageHolder pImgConf(CreateConfMap(kSceneWidth, kSceneHeight, kSceneRect, 255));
    CPixelMappingModel3DOF identity;
    for (bool bCountIters : {true, false})
    {
        CPixelMappingModel3DOF model;
        CImageAligner aligner;
        int nIters = 42;
        EXPECT_TRUE(aligner.Register(pImgI1, pImgConf, pImgI1, &model, 0.01f, bCountIters ? &nIters : NULL, 0.01f, 1));
        if (bCountIters)
        {
            EXPECT_EQ(0, nIters);
        }
        // The step is exactly zero, and composing the identity with a zero step is exact.
        ExpectWarpEquals(identity.pMatW, model.pMatW);
    }
}

TEST(Register, NullIterationCounterGivesTheSameRegistration)
{
    CRotatedScene scene;
    CPixelMappingModel3DOF modelCounted;
    CPixelMappingModel3DOF modelUncounted;
    CImageAligner alignerCounted;
    CImageAligner alignerUncounted;
    int nIters = -1;
    ASSERT_TRUE(alignerCounted.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &modelCounted, 0.01f, &nIters,
                                        0.01f, 1));
    ASSERT_TRUE(alignerUncounted.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &modelUncounted, 0.01f, NULL,
                                          0.01f, 1));
    EXPECT_GT(nIters, 0);
    // The same deterministic computation: bit-identical warps.
    ExpectWarpEquals(modelCounted.pMatW, modelUncounted.pMatW);
}

struct SInnerStepsCase
{
    const char* szName;
    int nMaxInnerIters;
    float fInnerEps;
    int nStepsPerOuter;
};

void PrintTo(const SInnerStepsCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class RegisterInnerStepsTest : public testing::TestWithParam<SInnerStepsCase>
{
};

TEST_P(RegisterInnerStepsTest, TakesTheExpectedStepsPerOuterIteration)
{
    const SInnerStepsCase& tc = GetParam();
    CRotatedScene scene;
    CCountingModel model;
    CImageAligner aligner;
    int nIters = -1;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, 0.01f, &nIters, tc.fInnerEps,
                                 tc.nMaxInnerIters))
        << tc.szName;
    const int nOuter = nIters + 1;
    EXPECT_EQ(nOuter, model.nUpdateCalls) << tc.szName;
    // Alloc and Precompute ask once each, then every ComputeStep once.
    EXPECT_EQ(2 + tc.nStepsPerOuter * nOuter, model.nParamCountCalls) << tc.szName;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterInnerStepsTest,
    testing::Values(
        // A limit of 1 or less means one step and no inner test at all.
        SInnerStepsCase{"limit 1", 1, 0.0f, 1}, SInnerStepsCase{"limit 0", 0, 0.0f, 1},
        SInnerStepsCase{"negative limit", -3, 0.0f, 1},
        // A threshold of 0 is never beaten (the test is strict), so the limit decides.
        SInnerStepsCase{"limit 2, never settled", 2, 0.0f, 2}, SInnerStepsCase{"limit 3, never settled", 3, 0.0f, 3},
        // A huge threshold is met by the first step, which is compared with zero.
        SInnerStepsCase{"limit 3, settled at once", 3, 1e9f, 1}), CCaseName());

// I1 is at least 18 everywhere and I2 = I1 except for a 0 at the origin, outside the
// ConfMap: an unplaced pixel costs I1^2 >= 324, a placed one nothing. With weight 1 and
// 150 pixels F stays an integer below 2^24, exact in float, so every placed pixel
// lowers it. fEps 0 is never beaten, so accuracy cannot end these registrations.
class RegisterStopTest : public testing::Test
{
protected:
    void SetUp() override
    {
        cvCopy(pImgI1, pImgI2, NULL);
        Pixel8U(pImgI2, 0, 0) = 0;
    }

    bool Run(CPixelByPixelModel& model, int* pnIters)
    {
        return aligner.Register(pImgI1, pImgConfMap, pImgI2, &model, 0, pnIters, 0.01f, 1);
    }

    const CvRect rect = cvRect(5, 5, 15, 10);
    CImageHolder pImgI1{CreateTexturedScene(40, 30)};
    CImageHolder pImgI2{cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 1)};
    CImageHolder pImgConfMap{CreateConfMap(40, 30, rect, 1)};
    CImageAligner aligner;
};

TEST_F(RegisterStopTest, KeepsImprovingUntilTheHundredthIteration)
{
    CPixelByPixelModel model(rect, rect.width * rect.height);
    int nIters = -1;
    EXPECT_TRUE(Run(model, &nIters));
    EXPECT_EQ(99, nIters);
    // The step of the last iteration is applied too.
    EXPECT_EQ(100, model.nUpdateCalls);
}

TEST_F(RegisterStopTest, StopsAtTheFifthIterationWithoutImprovement)
{
    // Iterations 1 to 10 improve on iteration 0; 11 to 15 do not, and the fifth of them
    // ends the loop.
    CPixelByPixelModel model(rect, 10);
    int nIters = -1;
    EXPECT_TRUE(Run(model, &nIters));
    EXPECT_EQ(15, nIters);
    EXPECT_EQ(16, model.nUpdateCalls);
}

TEST(Register, PrecomputeFailureLeavesTheModelAlone)
{
    CRotatedScene scene;
    CImageHolder pImgZeroConf(CreateGray(kSceneWidth, kSceneHeight, 0));
    CPixelMappingModel3DOF model;
    // A warp other than the identity, to show that Register neither resets nor updates it.
    CMatHolder pMatStep(CreateVector({0.02f, -1.5f, 3}));
    ASSERT_TRUE(model.Update(pMatStep));
    CMatHolder pMatBefore(cvCloneMat(model.pMatW));
    CImageAligner aligner;
    int nIters = 42;
    EXPECT_FALSE(aligner.Register(scene.pImgI1, pImgZeroConf, scene.pImgI2, &model, 0.01f, &nIters, 0.01f, 1));
    EXPECT_EQ(0, nIters);
    ExpectWarpEquals(pMatBefore, model.pMatW);
}

struct SNullRegisterCase
{
    const char* szName;
    bool bNullI1;
    bool bNullI2;
    bool bNullModel;
};

void PrintTo(const SNullRegisterCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class RegisterNullTest : public testing::TestWithParam<SNullRegisterCase>
{
};

TEST_P(RegisterNullTest, FailsWithZeroIterations)
{
    const SNullRegisterCase& tc = GetParam();
    CRotatedScene scene;
    CCountingModel model;
    CImageAligner aligner;
    int nIters = 42;
    EXPECT_FALSE(aligner.Register(tc.bNullI1 ? NULL : (IplImage*)scene.pImgI1, scene.pImgConfMap,
                                  tc.bNullI2 ? NULL : (IplImage*)scene.pImgI2, tc.bNullModel ? NULL : &model, 0.01f,
                                  &nIters, 0.01f, 1))
        << tc.szName;
    EXPECT_EQ(0, nIters) << tc.szName;
    EXPECT_EQ(0, model.nUpdateCalls) << tc.szName;
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterNullTest,
                         testing::Values(SNullRegisterCase{"null I1", true, false, false},
                                         SNullRegisterCase{"null I2", false, true, false},
                                         SNullRegisterCase{"null model", false, false, true}), CCaseName());

struct SRegisterSizeCase
{
    const char* szName;
    bool bOddI2;
    int nDeltaWidth;
    int nDeltaHeight;
};

void PrintTo(const SRegisterSizeCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class RegisterSizeMismatchTest : public testing::TestWithParam<SRegisterSizeCase>
{
};

// I2 or ConfMap of another size than I1 is refused before anything reads it: the odd
// image ends at an inaccessible page, so a read past it would crash the test.
TEST_P(RegisterSizeMismatchTest, RefusesImagesOfAnotherSize)
{
    const SRegisterSizeCase& tc = GetParam();
    CRotatedScene scene;
    CGuardedImage pImgOdd(kSceneWidth + tc.nDeltaWidth, kSceneHeight + tc.nDeltaHeight, 255);
    CCountingModel model;
    CImageAligner aligner;
    int nIters = 42;
    EXPECT_FALSE(aligner.Register(scene.pImgI1, tc.bOddI2 ? (IplImage*)scene.pImgConfMap : (IplImage*)pImgOdd,
                                  tc.bOddI2 ? (IplImage*)pImgOdd : (IplImage*)scene.pImgI2, &model, 0.01f, &nIters,
                                  0.01f, 1));
    EXPECT_EQ(0, nIters);
    EXPECT_EQ(0, model.nUpdateCalls);
}

INSTANTIATE_TEST_SUITE_P(Cases, RegisterSizeMismatchTest,
                         testing::Values(SRegisterSizeCase{"smaller I2", true, -7, -5},
                                         SRegisterSizeCase{"wider I2", true, 9, 0},
                                         SRegisterSizeCase{"smaller ConfMap", false, -7, -5},
                                         SRegisterSizeCase{"taller ConfMap", false, 0, 11}),
                         CCaseName());

class RegisterRotatedSceneTest : public testing::TestWithParam<int>
{
};

TEST_P(RegisterRotatedSceneTest, RecoversTheMotionAtTheRectangleCorners)
{
    const int nMaxInnerIters = GetParam();
    CRotatedScene scene;
    CPixelMappingModel3DOF model;
    model.Reset();
    CImageAligner aligner;
    int nIters = -1;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, 0.01f, &nIters, 0.01f,
                                 nMaxInnerIters));
    EXPECT_GE(nIters, 0);
    EXPECT_LE(nIters, 99);

    // I2 was resampled bilinearly from an 8-bit scene and requantised, so the estimate
    // is not exact; a quarter pixel is well inside what a converged registration reaches
    // and far below the up to 10.6 pixels that the true motion moves these corners.
    const double kCornerTolerancePx = 0.25;
    const int nRight = kSceneRect.x + kSceneRect.width;
    const int nBottom = kSceneRect.y + kSceneRect.height;
    const CvPoint aptCorners[] = {{kSceneRect.x, kSceneRect.y}, {nRight, kSceneRect.y},
                                  {kSceneRect.x, nBottom}, {nRight, nBottom}};
    for (const CvPoint& pt : aptCorners)
    {
        CvPoint2D32f ptEstimated;
        ASSERT_TRUE(model.MapPixel(cvPoint2D32f(pt.x, pt.y), ptEstimated));
        const double dTrueX = Elem(scene.pMatTrue, 0, 0) * pt.x + Elem(scene.pMatTrue, 0, 1) * pt.y +
                              Elem(scene.pMatTrue, 0, 2);
        const double dTrueY = Elem(scene.pMatTrue, 1, 0) * pt.x + Elem(scene.pMatTrue, 1, 1) * pt.y +
                              Elem(scene.pMatTrue, 1, 2);
        EXPECT_NEAR(dTrueX, ptEstimated.x, kCornerTolerancePx) << "corner (" << pt.x << ", " << pt.y << ")";
        EXPECT_NEAR(dTrueY, ptEstimated.y, kCornerTolerancePx) << "corner (" << pt.x << ", " << pt.y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(InnerStepLimits, RegisterRotatedSceneTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info)
                         { return "MaxInnerIters" + std::to_string(info.param); });
