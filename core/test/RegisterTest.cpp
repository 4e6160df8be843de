// The registration loop through both calls: where it stops and why, its step count,
// and what it recovers.
#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const int kSceneWidth = 320;
const int kSceneHeight = 240;
const CvRect kSceneRect = {100, 50, 150, 150};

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

    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    CRegistrationSummary summary;
    EXPECT_TRUE(aligner.Register(pImgI1, pImgConf, pImgI1, &model, CRegistrationOptions(), &summary));
    EXPECT_EQ(RegistrationEnd::AccuracyReached, summary.end);
    EXPECT_EQ(0, summary.nLastIter);
    EXPECT_EQ(1, summary.nSteps);
    EXPECT_EQ(0.0f, summary.fFinalError);
}

TEST(Register, NullIterationCounterOrSummaryGivesTheSameRegistration)
{
    CRotatedScene scene;
    CPixelMappingModel3DOF modelCounted;
    CPixelMappingModel3DOF modelUncounted;
    CPixelMappingModel3DOF modelOptions;
    CImageAligner aligner;
    int nIters = -1;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &modelCounted, 0.01f, &nIters, 0.01f,
                                 1));
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &modelUncounted, 0.01f, NULL, 0.01f,
                                 1));
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &modelOptions,
                                 CRegistrationOptions(), NULL));
    EXPECT_GT(nIters, 0);
    // The same deterministic computation: bit-identical warps.
    ExpectWarpEquals(modelCounted.pMatW, modelUncounted.pMatW);
    ExpectWarpEquals(modelCounted.pMatW, modelOptions.pMatW);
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
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    int nIters = -1;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, 0.01f, &nIters, tc.fInnerEps,
                                 tc.nMaxInnerIters));

    // The options call counts the steps. A limit below 1 is a limit of 1 there, and the
    // classic call must be that same registration.
    CRegistrationOptions options;
    options.fInnerEps = tc.fInnerEps;
    options.nMaxInnerIters = tc.nMaxInnerIters > 1 ? tc.nMaxInnerIters : 1;
    CPixelMappingModel3DOF modelCounted;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &modelCounted, options, &summary));
    EXPECT_EQ(nIters, summary.nLastIter);
    ExpectWarpEquals(model.pMatW, modelCounted.pMatW);
    EXPECT_GT(summary.nLastIter, 0) << "the scene must take more than one outer iteration";
    EXPECT_EQ(tc.nStepsPerOuter * (summary.nLastIter + 1), summary.nSteps);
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
struct SStopCase
{
    const char* szName;
    int nMaxPlaced;
    bool bClassicCall;
    int nMaxOuterIters;
    int nMaxNoImprovement;
    RegistrationEnd end;
    int nLastIter;
};

void PrintTo(const SStopCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class RegisterStopTest : public testing::TestWithParam<SStopCase>
{
protected:
    void SetUp() override
    {
        cvCopy(pImgI1, pImgI2, NULL);
        Pixel8U(pImgI2, 0, 0) = 0;
    }

    const CvRect rect = cvRect(5, 5, 15, 10);
    CImageHolder pImgI1{CreateTexturedScene(40, 30)};
    CImageHolder pImgI2{cvCreateImage(cvSize(40, 30), IPL_DEPTH_8U, 1)};
    CImageHolder pImgConfMap{CreateConfMap(40, 30, rect, 1)};
    CImageAligner aligner;
};

TEST_P(RegisterStopTest, EndsAsTheLimitsSay)
{
    const SStopCase& tc = GetParam();
    CPixelByPixelModel model(rect, tc.nMaxPlaced);
    if (tc.bClassicCall)
    {
        int nIters = -1;
        EXPECT_TRUE(aligner.Register(pImgI1, pImgConfMap, pImgI2, &model, 0, &nIters, 0.01f, 1));
        EXPECT_EQ(tc.nLastIter, nIters);
    }
    else
    {
        CRegistrationOptions options;
        options.fEps = 0;
        // The model's warp is no motion: only the monitor is judged here.
        options.fMinQuality = -1;
        options.nMaxOuterIters = tc.nMaxOuterIters;
        options.nMaxNoImprovement = tc.nMaxNoImprovement;
        CRegistrationSummary summary;
        EXPECT_TRUE(aligner.Register(pImgI1, pImgConfMap, pImgI2, &model, options, &summary));
        EXPECT_EQ(tc.end, summary.end) << RegistrationEndName(summary.end);
        EXPECT_EQ(nullptr, summary.szFailure);
        EXPECT_EQ(tc.nLastIter, summary.nLastIter);
        EXPECT_EQ(tc.nLastIter + 1, summary.nSteps);
        // The last step's F counts the pixels still unplaced, each at least 18^2.
        const int nPlaced = tc.nLastIter < tc.nMaxPlaced ? tc.nLastIter : tc.nMaxPlaced;
        EXPECT_GE(summary.fFinalError, 324.0f * (rect.width * rect.height - nPlaced));
    }
    // The step of the last iteration is applied too.
    EXPECT_EQ(tc.nLastIter + 1, model.nUpdateCalls);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterStopTest,
    testing::Values(
        SStopCase{"keeps improving until the hundredth iteration", 150, true, 0, 0, RegistrationEnd::MaxItersReached,
                  99},
        // Iterations 1 to 10 improve on iteration 0; 11 to 15 do not, and the fifth of
        // them ends the loop.
        SStopCase{"stops at the fifth iteration without improvement", 10, true, 0, 0, RegistrationEnd::Oscillation,
                  15},
        SStopCase{"default options end as the classic call", 150, false, 100, 5, RegistrationEnd::MaxItersReached,
                  99},
        SStopCase{"seven outer iterations at most", 150, false, 7, 5, RegistrationEnd::MaxItersReached, 6},
        SStopCase{"one outer iteration at most", 150, false, 1, 5, RegistrationEnd::MaxItersReached, 0},
        SStopCase{"third iteration without improvement", 10, false, 100, 3, RegistrationEnd::Oscillation, 13},
        // Both limits arrive in the same iteration: oscillation outranks the count.
        SStopCase{"oscillation and limit together", 10, false, 16, 5, RegistrationEnd::Oscillation, 15}),
    CCaseName());

class RegisterRotatedSceneTest : public testing::TestWithParam<int>
{
};

TEST_P(RegisterRotatedSceneTest, RecoversTheMotionAtTheRectangleCorners)
{
    const int nMaxInnerIters = GetParam();
    CRotatedScene scene;
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    CRegistrationOptions options;
    options.nMaxInnerIters = nMaxInnerIters;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, options, &summary));
    // Converged, not stopped by a limit.
    EXPECT_EQ(RegistrationEnd::AccuracyReached, summary.end) << RegistrationEndName(summary.end);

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
                         [](const testing::TestParamInfo<int>& paramInfo)
                         { return "MaxInnerIters" + std::to_string(paramInfo.param); });
