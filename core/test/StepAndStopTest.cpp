#include <cmath>
#include <initializer_list>
#include <ostream>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"
#include "regcore/RegistrationOptions.h"

// The three-pixel fixture after a successful Precompute, with the warped image set by hand.
class ComputeStepTest : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aligner.Alloc(&model, ThreePixelFixture::kWidth, ThreePixelFixture::kHeight));
        ASSERT_TRUE(aligner.Precompute(pImgI1, pImgConf, &model));
        cvCopy(pImgI1, aligner.pImgWarpedI2, NULL);
    }

    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    CImageHolder pImgI1{ThreePixelFixture::CreateI1()};
    CImageHolder pImgConf{ThreePixelFixture::CreateConfMap()};
    CMatHolder pMatZero{CreateVector({0, 0, 0})};
    CMatHolder pMatDeltaP{CreateVector({7, 7, 7})};
};

TEST_F(ComputeStepTest, HandCheckedErrorGradientAndStep)
{
    // I1 at the three pixels is 3, 7 and 11; the warped values 2, 9 and 8 give
    // D = (1, -2, 3) with weights (1, 2, 1).
    const unsigned char auWarped[3] = {2, 9, 8};
    for (int k = 0; k < 3; k++)
        Pixel8U(aligner.pImgWarpedI2, ThreePixelFixture::kPixels[k].x, ThreePixelFixture::kPixels[k].y) = auWarped[k];

    const float fError = aligner.ComputeStep(&model, pImgI1, pImgConf, pMatZero, pMatDeltaP);
    // F = 1 * 1^2 + 2 * (-2)^2 + 1 * 3^2 = 18. Integers only, so F and b are exact.
    EXPECT_EQ(18.0f, fError);
    // b = 2 * (1 * 1 * (3,1,2) + 2 * (-2) * (10,1,4) + 1 * 3 * (9,1,6)) = 2 * (-10, 0, 4).
    EXPECT_EQ(-20.0f, Elem(aligner.pMatB, 0, 0));
    EXPECT_EQ(0.0f, Elem(aligner.pMatB, 1, 0));
    EXPECT_EQ(8.0f, Elem(aligner.pMatB, 2, 0));
    // Three pixels, three parameters: the step solves SD_k * dp = -D_k exactly. By
    // Cramer's rule on ((3,1,2), (10,1,4), (9,1,6)) (determinant -16), dp = (1, 0, -2).
    const float afExpected[3] = {1, 0, -2};
    for (int i = 0; i < 3; i++)
    {
        // The float inverse of a Hessian with condition number about 1e4.
        EXPECT_NEAR(afExpected[i], Elem(pMatDeltaP, i, 0), 1e-3) << "dp_" << i;
        EXPECT_NEAR(-afExpected[i], Elem(aligner.pMatStep, i, 0), 1e-3) << "step_" << i;
    }

    // With that step as the previous one, the linearised error vanishes and the step
    // stays where it is.
    CMatHolder pMatFirst(cvCloneMat(pMatDeltaP));
    CMatHolder pMatSecond(CreateVector({7, 7, 7}));
    EXPECT_NEAR(0.0f, aligner.ComputeStep(&model, pImgI1, pImgConf, pMatFirst, pMatSecond), 1e-3);
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(Elem(pMatFirst, i, 0), Elem(pMatSecond, i, 0), 1e-3) << "dp_" << i;
}

TEST_F(ComputeStepTest, ZeroConfMapKeepsThePreviousStep)
{
    // Precompute needs weights; the step itself is then taken with none.
    CImageHolder pImgZeroConf(CreateGray(ThreePixelFixture::kWidth, ThreePixelFixture::kHeight, 0));
    cvSet(aligner.pImgWarpedI2, cvScalarAll(0), NULL);
    CMatHolder pMatPrev(CreateVector({0.5f, -1.25f, 2}));
    cvSet(aligner.pMatB, cvScalarAll(3), NULL);

    EXPECT_EQ(0.0f, aligner.ComputeStep(&model, pImgI1, pImgZeroConf, pMatPrev, pMatDeltaP));
    EXPECT_TRUE(AllElementsEqual(aligner.pMatB, 0));
    EXPECT_TRUE(AllElementsEqual(aligner.pMatStep, 0));
    // prev - H^-1 * 0 loses nothing.
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Elem(pMatPrev, i, 0), Elem(pMatDeltaP, i, 0)) << "dp_" << i;
}

TEST_F(ComputeStepTest, WarpedEqualToI1GivesNoErrorAndNoStep)
{
    EXPECT_EQ(0.0f, aligner.ComputeStep(&model, pImgI1, pImgConf, pMatZero, pMatDeltaP));
    // Every term is an exact zero.
    EXPECT_TRUE(AllElementsEqual(pMatDeltaP, 0));
}

struct SNullStepCase
{
    const char* szName;
    int nNullArg;  // 0 model, 1 I1, 2 ConfMap, 3 previous step, 4 new step
};

void PrintTo(const SNullStepCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class ComputeStepNullTest : public ComputeStepTest, public testing::WithParamInterface<SNullStepCase>
{
};

TEST_P(ComputeStepNullTest, ReturnsMinusOneAndWritesNothing)
{
    const SNullStepCase& tc = GetParam();
    cvSet(aligner.pMatB, cvScalarAll(-5), NULL);
    cvSet(aligner.pMatStep, cvScalarAll(-5), NULL);
    const int n = tc.nNullArg;
    EXPECT_EQ(-1.0f, aligner.ComputeStep(n == 0 ? NULL : &model, n == 1 ? NULL : (IplImage*)pImgI1,
                                         n == 2 ? NULL : (IplImage*)pImgConf, n == 3 ? NULL : (CvMat*)pMatZero,
                                         n == 4 ? NULL : (CvMat*)pMatDeltaP))
        << tc.szName;
    EXPECT_TRUE(AllElementsEqual(aligner.pMatB, -5)) << tc.szName;
    EXPECT_TRUE(AllElementsEqual(aligner.pMatStep, -5)) << tc.szName;
    EXPECT_TRUE(AllElementsEqual(pMatDeltaP, 7)) << tc.szName;
}

INSTANTIATE_TEST_SUITE_P(Cases, ComputeStepNullTest,
                         testing::Values(SNullStepCase{"null model", 0}, SNullStepCase{"null I1", 1},
                                         SNullStepCase{"null ConfMap", 2}, SNullStepCase{"null previous step", 3},
                                         SNullStepCase{"null new step", 4}), CCaseName());

// Images that do not fit are refused like every unusable image (RefusalTest); so are
// step vectors of another length or element type.
TEST_F(ComputeStepTest, StepVectorsThatDoNotFitGiveMinusOne)
{
    CMatHolder pMatShort(CreateVector({0, 0}));
    CMatHolder pMatLong(CreateVector({7, 7, 7, 7}));
    CMatHolder pMatDouble(cvCreateMat(3, 1, CV_64FC1));
    cvSetZero(pMatDouble);

    EXPECT_EQ(-1.0f, aligner.ComputeStep(&model, pImgI1, pImgConf, pMatShort, pMatDeltaP)) << "short previous step";
    EXPECT_EQ(-1.0f, aligner.ComputeStep(&model, pImgI1, pImgConf, pMatZero, pMatLong)) << "long new step";
    EXPECT_EQ(-1.0f, aligner.ComputeStep(&model, pImgI1, pImgConf, pMatDouble, pMatDeltaP)) << "double previous step";
    EXPECT_EQ(-1.0f, aligner.ComputeStep(&model, pImgI1, pImgConf, pMatZero, pMatDouble)) << "double new step";
    EXPECT_TRUE(AllElementsEqual(pMatDeltaP, 7));
    EXPECT_TRUE(AllElementsEqual(pMatLong, 7));
}

TEST(ComputeStep, RepeatingTheStepFromItsOwnResultGivesTheSameStep)
{
    // Many pixels and a real misalignment: the error stays positive, yet it is linear
    // in the previous step, so the minimiser does not move.
    const int nWidth = 64, nHeight = 48;
    CImageHolder pImgI1(CreateTexturedScene(nWidth, nHeight));
    CImageHolder pImgI2(CreateTexturedScene(nWidth, nHeight));
    CImageHolder pImgConf(CreateConfMap(nWidth, nHeight, cvRect(6, 6, 52, 36), 200));
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, nWidth, nHeight));
    ASSERT_TRUE(aligner.Precompute(pImgI1, pImgConf, &model));
    CMatHolder pMatMotion(CreateVector({0.01f, 0.6f, -0.4f}));
    ASSERT_TRUE(model.Update(pMatMotion));
    aligner.WarpImageI2(pImgI2, pImgConf, &model);

    CMatHolder pMatZero(CreateVector({0, 0, 0}));
    CMatHolder pMatFirst(CreateVector({0, 0, 0}));
    CMatHolder pMatSecond(CreateVector({0, 0, 0}));
    const float fFirstError = aligner.ComputeStep(&model, pImgI1, pImgConf, pMatZero, pMatFirst);
    const float fSecondError = aligner.ComputeStep(&model, pImgI1, pImgConf, pMatFirst, pMatSecond);
    ASSERT_GT(fFirstError, 0.0f);
    ASSERT_GT(std::fabs(Elem(pMatFirst, 1, 0)), 0.1f) << "the fixture must produce a real step";
    // The second error is the minimum of the linearised error, below the first.
    EXPECT_LT(fSecondError, fFirstError);
    // The error of the second step is accumulated from terms of a few hundred that
    // cancel; its float rounding moves the step by well under 1e-3 of its size.
    for (int i = 0; i < 3; i++)
        EXPECT_NEAR(Elem(pMatFirst, i, 0), Elem(pMatSecond, i, 0), 1e-3 * (std::fabs(Elem(pMatFirst, i, 0)) + 1e-3))
            << "dp_" << i;
}

struct SInnerLoopCase
{
    const char* szName;
    float afPrev[3];
    float afCurrent[3];
    float fEps;
    StopCriterion expected;
};

void PrintTo(const SInnerLoopCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class IsInnerLoopReadyTest : public testing::TestWithParam<SInnerLoopCase>
{
};

TEST_P(IsInnerLoopReadyTest, ComparesTheLargestChangeWithEps)
{
    const SInnerLoopCase& tc = GetParam();
    CMatHolder pMatPrev(CreateVector({tc.afPrev[0], tc.afPrev[1], tc.afPrev[2]}));
    CMatHolder pMatCurrent(CreateVector({tc.afCurrent[0], tc.afCurrent[1], tc.afCurrent[2]}));
    EXPECT_EQ(tc.expected, CImageAligner::IsInnerLoopReady(pMatPrev, pMatCurrent, tc.fEps)) << tc.szName;
    // Only the size of the change counts, not its direction.
    EXPECT_EQ(tc.expected, CImageAligner::IsInnerLoopReady(pMatCurrent, pMatPrev, tc.fEps)) << tc.szName << ", swapped";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IsInnerLoopReadyTest,
    testing::Values(
        SInnerLoopCase{"large step from zero", {0, 0, 0}, {-0.01f, 0.01f, -0.02f}, 0.001f, NONE},
        SInnerLoopCase{"small negative step", {0, 0, 0}, {-0.0004f, -0.0005f, -0.0006f}, 0.001f, ACCURACY_REACHED},
        SInnerLoopCase{"small positive step", {0, 0, 0}, {0.0004f, 0.0005f, 0.0006f}, 0.001f, ACCURACY_REACHED},
        // The test is strict: a change exactly equal to eps is not below it.
        SInnerLoopCase{"change equal to eps", {0, 0, 0}, {0.0005f, -0.001f, 0}, 0.001f, NONE},
        // 0.75 - 0.25 = 0.5 exactly in float.
        SInnerLoopCase{"difference equal to eps", {0.25f, 1, -2}, {0.75f, 1, -2}, 0.5f, NONE},
        SInnerLoopCase{"eps just above the difference", {0.25f, 1, -2}, {0.75f, 1, -2}, std::nextafter(0.5f, 1.0f),
                       ACCURACY_REACHED},
        // Large steps that hardly change are ready: the change counts, not the step.
        SInnerLoopCase{"large but settled steps", {3, -40, 12}, {3.0001f, -40, 12}, 0.001f, ACCURACY_REACHED},
        // The largest change may be in any element.
        SInnerLoopCase{"largest change last", {0, 0, 0}, {0.0001f, 0.0001f, 0.002f}, 0.001f, NONE}),
    CCaseName());

namespace
{
StopCriterion AskMonitor(CConvergenceMonitor& monitor, std::initializer_list<float> step, float fEps, int nIter,
                         float fError, int nMaxNoImprovement)
{
    CMatHolder pMatStep(CreateVector(step));
    return monitor.IsReady(pMatStep, fEps, nIter, fError, nMaxNoImprovement);
}
}

TEST(ConvergenceMonitor, StartsWithNothingSeen)
{
    CConvergenceMonitor monitor;
    EXPECT_EQ(0, monitor.nNoImprovement);
    EXPECT_LT(monitor.fBestError, 0.0f);
}

TEST(ConvergenceMonitor, FiveCallSequenceOnOneMonitor)
{
    CConvergenceMonitor monitor;
    const float fError = 1000000;
    // The first error becomes the best.
    EXPECT_EQ(NONE, AskMonitor(monitor, {-0.01f, 0.01f, -0.02f}, 0.001f, 98, fError, 4));
    EXPECT_EQ(0, monitor.nNoImprovement);
    EXPECT_EQ(fError, monitor.fBestError);
    // Index 99 is the hundredth iteration; an equal error is no improvement.
    EXPECT_EQ(MAX_ITERS_REACHED, AskMonitor(monitor, {-0.01f, 0.01f, -0.02f}, 0.001f, 99, fError, 4));
    EXPECT_EQ(1, monitor.nNoImprovement);
    EXPECT_EQ(ACCURACY_REACHED, AskMonitor(monitor, {-0.0004f, -0.0005f, -0.0006f}, 0.001f, 0, fError, 4));
    EXPECT_EQ(2, monitor.nNoImprovement);
    EXPECT_EQ(ACCURACY_REACHED, AskMonitor(monitor, {0.0004f, 0.0005f, 0.0006f}, 0.001f, 0, fError, 4));
    EXPECT_EQ(3, monitor.nNoImprovement);
    // The fourth in a row reaches the limit.
    EXPECT_EQ(OSCILLATION, AskMonitor(monitor, {0.0004f, 0.0005f, 0.0006f}, 0.00001f, 0, fError, 4));
    EXPECT_EQ(4, monitor.nNoImprovement);
    EXPECT_EQ(fError, monitor.fBestError);
}

TEST(ConvergenceMonitor, LowerErrorResetsTheCount)
{
    CConvergenceMonitor monitor;
    EXPECT_EQ(NONE, AskMonitor(monitor, {1, 1, 1}, 0.001f, 0, 50, 3));
    EXPECT_EQ(NONE, AskMonitor(monitor, {1, 1, 1}, 0.001f, 1, 60, 3));
    EXPECT_EQ(NONE, AskMonitor(monitor, {1, 1, 1}, 0.001f, 2, 50, 3));
    EXPECT_EQ(2, monitor.nNoImprovement);
    EXPECT_EQ(NONE, AskMonitor(monitor, {1, 1, 1}, 0.001f, 3, 49.5f, 3));
    EXPECT_EQ(0, monitor.nNoImprovement);
    EXPECT_EQ(49.5f, monitor.fBestError);
}

TEST(ConvergenceMonitor, NonPositiveLimitAlwaysMeansOscillation)
{
    for (int nLimit : {0, -1, -100})
    {
        CConvergenceMonitor monitor;
        // Even the first call, a tiny step and an improving error cannot outrank it.
        EXPECT_EQ(OSCILLATION, AskMonitor(monitor, {0, 0, 0}, 0.001f, 0, 100, nLimit)) << "limit " << nLimit;
        EXPECT_EQ(OSCILLATION, AskMonitor(monitor, {0, 0, 0}, 0.001f, 1, 10, nLimit)) << "limit " << nLimit;
        EXPECT_EQ(OSCILLATION, AskMonitor(monitor, {1, 1, 1}, 0.001f, 99, 1, nLimit)) << "limit " << nLimit;
    }
}

TEST(ConvergenceMonitor, ZeroBestErrorIsNeverBeaten)
{
    CConvergenceMonitor monitor;
    EXPECT_EQ(NONE, AskMonitor(monitor, {1, 1, 1}, 0.001f, 0, 0, 10));
    EXPECT_EQ(0, monitor.nNoImprovement);
    for (int i = 1; i <= 3; i++)
    {
        EXPECT_EQ(NONE, AskMonitor(monitor, {1, 1, 1}, 0.001f, i, 0, 10));
        EXPECT_EQ(i, monitor.nNoImprovement);
    }
    EXPECT_EQ(0.0f, monitor.fBestError);
}

TEST(ConvergenceMonitor, AccuracyNeedsTheLargestElementStrictlyBelowEps)
{
    CConvergenceMonitor monitor;
    EXPECT_EQ(NONE, AskMonitor(monitor, {0.0005f, -0.001f, 0}, 0.001f, 0, 30, 5));
    EXPECT_EQ(ACCURACY_REACHED, AskMonitor(monitor, {0.0005f, -0.001f, 0}, std::nextafter(0.001f, 1.0f), 1, 20, 5));
    // The sign does not matter, and any element can be the largest.
    EXPECT_EQ(NONE, AskMonitor(monitor, {0, 0, -0.002f}, 0.001f, 2, 10, 5));
}

TEST(ConvergenceMonitor, OscillationOutranksTheLimitWhichOutranksAccuracy)
{
    CConvergenceMonitor monitor;
    // A limit of 1 is reached by the first non-improving call.
    EXPECT_EQ(MAX_ITERS_REACHED, AskMonitor(monitor, {0, 0, 0}, 0.001f, 99, 10, 1));
    EXPECT_EQ(OSCILLATION, AskMonitor(monitor, {0, 0, 0}, 0.001f, 99, 10, 1));
    // Beyond the hundredth iteration the limit still holds.
    CConvergenceMonitor otherMonitor;
    EXPECT_EQ(MAX_ITERS_REACHED, AskMonitor(otherMonitor, {0, 0, 0}, 0.001f, 150, 10, 5));
}

// Each of the monitor's verdicts names its own end; NONE, no end yet, names none.
TEST(RegistrationEndOf, EachVerdictHasItsOwnEnd)
{
    EXPECT_EQ(RegistrationEnd::AccuracyReached, RegistrationEndOf(ACCURACY_REACHED));
    EXPECT_EQ(RegistrationEnd::Oscillation, RegistrationEndOf(OSCILLATION));
    EXPECT_EQ(RegistrationEnd::MaxItersReached, RegistrationEndOf(MAX_ITERS_REACHED));
    EXPECT_FALSE(RegistrationEndOf(NONE).has_value());
}
