// The options call's verdict on what it converged to, its photometric fit and its
// border rule, on the data picture.
#include <algorithm>
#include <cmath>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "PictureScene.h"
#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/MotionModels.h"

namespace
{
const CvRect kSceneRect = cvRect(100, 50, 150, 150);

double CornerError(const CPictureScene& scene, const CScalableModel& model)
{
    double adW[9];
    return model.GetWarpMatrix(adW) ? scene.CornerError(adW) : HUGE_VAL;
}

struct SBrightnessCase
{
    const char* szName;
    double dGain;
    double dBias;
    int nPyramidLevels;
};

void PrintTo(const SBrightnessCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class PhotometricTest : public testing::TestWithParam<SBrightnessCase>
{
};

// With the fit, a change of brightness and contrast registers as well as none: the
// corners land within a tenth of a pixel of where they land for gain 1, bias 0.
TEST_P(PhotometricTest, RegistersAsWellAsWithoutTheChange)
{
    const SBrightnessCase& tc = GetParam();
    double adW[9];
    CPictureScene::RigidMatrix(2, 4, -3, adW);
    CPictureScene reference(adW, kSceneRect, cv::INTER_NEAREST);
    CPictureScene changed(adW, kSceneRect, cv::INTER_NEAREST);
    changed.ChangeBrightness(tc.dGain, tc.dBias);

    CRegistrationOptions options;
    options.bPhotometric = true;
    options.nPyramidLevels = tc.nPyramidLevels;
    CImageAligner aligner;
    CPixelMappingModel3DOF unchangedModel, changedModel;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(reference.I1(), reference.ConfMap(), reference.I2(), &unchangedModel, options,
                                 &summary));
    ASSERT_TRUE(aligner.Register(changed.I1(), changed.ConfMap(), changed.I2(), &changedModel, options, &summary))
        << RegistrationEndName(summary.end);
    EXPECT_LT(CornerError(changed, changedModel), CornerError(reference, unchangedModel) + 0.1);
    EXPECT_LT(CornerError(changed, changedModel), 0.25);
    EXPECT_GT(summary.fQuality, 0.9f);
    // Saturation flattens the fit somewhat where the change clips the picture.
    EXPECT_NEAR(tc.dGain, summary.fGain, 0.2 * tc.dGain);
}

INSTANTIATE_TEST_SUITE_P(Cases, PhotometricTest,
                         testing::Values(SBrightnessCase{"none", 1, 0, 1}, SBrightnessCase{"half gain", 0.5, 0, 1},
                                         SBrightnessCase{"double gain", 2, 0, 1},
                                         SBrightnessCase{"bias 40", 1, 40, 1},
                                         SBrightnessCase{"bias minus 40", 1, -40, 1},
                                         SBrightnessCase{"half gain, bias 40", 0.5, 40, 1},
                                         SBrightnessCase{"double gain, bias minus 40", 2, -40, 1},
                                         SBrightnessCase{"half gain, coarse to fine", 0.5, 0, 0},
                                         SBrightnessCase{"double gain, bias minus 40, coarse to fine", 2, -40, 0},
                                         SBrightnessCase{"bias minus 40, coarse to fine", 1, -40, 0}),
                         CCaseName());

TEST(RegistrationVerdict, AHalvedGainWithoutTheFitIsNoSuccess)
{
    // Coarse to fine follows the darker I2 far off: without the verdict it reports an
    // oscillation at tens of degrees.
    double adW[9];
    CPictureScene::RigidMatrix(2, 4, -3, adW);
    CPictureScene scene(adW, kSceneRect, cv::INTER_NEAREST);
    scene.ChangeBrightness(0.5, 0);
    CRegistrationOptions options;
    options.nPyramidLevels = 0;
    CImageAligner aligner;
    CPixelMappingModel3DOF plain;
    CRegistrationSummary summary;
    EXPECT_FALSE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &plain, options, &summary));
    // With the border rule the wandering warp leaves I2 before its quality is judged.
    EXPECT_TRUE(summary.end == RegistrationEnd::PoorQuality || summary.end == RegistrationEnd::NoOverlap)
        << RegistrationEndName(summary.end);
    ASSERT_NE(nullptr, summary.szFailure);
    EXPECT_TRUE(summary.fQuality < options.fMinQuality || summary.fOverlap < options.fMinOverlap);
    EXPECT_GT(CornerError(scene, plain), 5);

    options.bPhotometric = true;
    CPixelMappingModel3DOF fitted;
    EXPECT_TRUE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &fitted, options, &summary));
    EXPECT_LT(CornerError(scene, fitted), 0.25);
    EXPECT_NEAR(0.5, summary.fGain, 0.02);
}

enum class EFault
{
    BlackI2,
    FarStart,
    RegionOnLastColumn
};

struct SVerdictCase
{
    const char* szName;
    EFault fault;
    RegistrationEnd end;
};

void PrintTo(const SVerdictCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class RegistrationVerdictTest : public testing::TestWithParam<SVerdictCase>
{
};

TEST_P(RegistrationVerdictTest, ConvergedOnNothingIsAFailure)
{
    const SVerdictCase& tc = GetParam();
    double adW[9];
    CPictureScene::RigidMatrix(1, 2, -1, adW);
    const CvRect rect = tc.fault == EFault::RegionOnLastColumn ? cvRect(319, 0, 1, 240) : kSceneRect;
    CPictureScene scene(adW, rect, cv::INTER_NEAREST);
    if (tc.fault == EFault::BlackI2)
        scene.ChangeBrightness(0, 0);
    const double adFar[9] = {1, 0, 5000, 0, 1, 5000, 0, 0, 1};
    CPixelMappingModel3DOF rigid;
    const auto start = [&] {
        if (tc.fault == EFault::FarStart)
            return rigid.SetWarpMatrix(adFar);
        return rigid.Reset();
    };
    for (int nWay = 0; nWay < 4; nWay++)
    {
        const bool bBorder = nWay % 2 == 1, bPhotometric = nWay >= 2;
        // Without the rule the column reads I2's fading last column, and the warp of a
        // one pixel wide region runs off to a chance match of the column elsewhere.
        if (!bBorder && tc.fault == EFault::RegionOnLastColumn)
            continue;
        SCOPED_TRACE(bBorder ? "with the border rule" : "without the border rule");
        SCOPED_TRACE(bPhotometric ? "with the photometric fit" : "without the photometric fit");
        ASSERT_TRUE(start());
        CRegistrationOptions options;
        options.bBorder = bBorder;
        options.bPhotometric = bPhotometric;
        CImageAligner aligner;
        CRegistrationSummary summary;
        EXPECT_FALSE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &rigid, options, &summary));
        EXPECT_EQ(tc.end, summary.end) << RegistrationEndName(summary.end);
        ASSERT_NE(nullptr, summary.szFailure);
        EXPECT_NEAR(0, summary.fQuality, 0.05);

        // Each test can be turned off; the classic call has neither.
        options.fMinOverlap = 0;
        options.fMinQuality = -1;
        ASSERT_TRUE(start());
        EXPECT_TRUE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &rigid, options, &summary));
        int nIters = 0;
        ASSERT_TRUE(start());
        EXPECT_TRUE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &rigid, 0.01f, &nIters, 0.01f, 1));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationVerdictTest,
    testing::Values(SVerdictCase{"black I2", EFault::BlackI2, RegistrationEnd::PoorQuality},
                    SVerdictCase{"start 5000 pixels away", EFault::FarStart, RegistrationEnd::NoOverlap},
                    SVerdictCase{"region on the last column", EFault::RegionOnLastColumn, RegistrationEnd::NoOverlap}),
    CCaseName());

TEST(RegistrationVerdict, GoodRegistrationsPassWithRoom)
{
    // The default minimum quality 0.5 against what good registrations reach.
    cv::RNG rng(11);
    for (int i = 0; i < 20; i++)
    {
        double adW[9];
        CPictureScene::RigidMatrix((float)rng.uniform(-5.0, 5.0), (float)rng.uniform(-8.0, 8.0),
                                   (float)rng.uniform(-8.0, 8.0), adW);
        CPictureScene scene(adW, kSceneRect, cv::INTER_NEAREST);
        CPixelMappingModel3DOF model;
        CRegistrationOptions options;
        CImageAligner aligner;
        CRegistrationSummary summary;
        ASSERT_TRUE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &model, options, &summary)) << i;
        EXPECT_GT(summary.fQuality, 0.9f) << i;
        EXPECT_EQ(1.0f, summary.fOverlap) << i;
        EXPECT_EQ(1.0f, summary.fGain);
        EXPECT_EQ(0.0f, summary.fBias);
    }
}

// Rotations of the whole picture: the region reaches every edge, and part of it maps
// outside I2. Without the rule, positions left of column 0 or above row 0 read 0 while
// those past the last column or row fade, which pulls the angle.
TEST(BorderRule, RotatedScenesReachingTheEdgeGiveNoAngleBias)
{
    cv::RNG rng(7);
    std::vector<double> vecErrors;
    for (int i = 0; i < 40; i++)
    {
        const float fAngle = (float)rng.uniform(-6.0, 6.0);
        double adW[9];
        CPictureScene::RigidMatrix(fAngle, (float)rng.uniform(-6.0, 6.0), (float)rng.uniform(-6.0, 6.0), adW);
        CPictureScene scene(adW, cvRect(0, 0, 320, 240), cv::INTER_NEAREST);
        CPixelMappingModel3DOF model;
        CRegistrationOptions options;
        options.bBorder = true;
        options.nPyramidLevels = 0;
        CImageAligner aligner;
        CRegistrationSummary summary;
        ASSERT_TRUE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &model, options, &summary))
            << i << ": " << RegistrationEndName(summary.end);
        EXPECT_LT(summary.fOverlap, 1.0f);
        float fEstimate, fOffsX, fOffsY;
        model.GetParams(fEstimate, fOffsX, fOffsY, 160, 120);
        vecErrors.push_back(fEstimate - fAngle);
    }
    std::sort(vecErrors.begin(), vecErrors.end());
    EXPECT_LT(std::fabs(vecErrors[vecErrors.size() / 2]), 0.005);
}
}

namespace
{
TEST(PhotometricFit, AnAlmostUniformI2KeepsTheGainBounded)
{
    // I2 of three grey levels: the ratio of the deviations would be about 0.01.
    double adW[9];
    CPictureScene::RigidMatrix(2, 4, -3, adW);
    CPictureScene scene(adW, kSceneRect, cv::INTER_NEAREST);
    scene.ChangeBrightness(0.01, 100);
    CRegistrationOptions options;
    options.bPhotometric = true;
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    CRegistrationSummary summary;
    aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), &model, options, &summary);
    EXPECT_NE(RegistrationEnd::NonFinite, summary.end);
    EXPECT_NE(RegistrationEnd::BadInput, summary.end);
    EXPECT_FLOAT_EQ(0.125f, summary.fGain);
    EXPECT_TRUE(std::isfinite(summary.fBias));
}
}
