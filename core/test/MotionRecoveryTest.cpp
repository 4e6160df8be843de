// Each motion model recovers a warp of its own kind on the data picture, from the
// identity through the pyramid and through the feature start.
#include <memory>
#include <ostream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "PictureScene.h"
#include "TestImages.h"
#include "regcore/FeatureMotion.h"
#include "regcore/ImageAligner.h"
#include "regcore/MotionModels.h"

namespace
{
// Estimates warps that are known beforehand and measures how far each result lies from the truth.
// A table row gives its warp to CPictureScene, which supplies both images and the mask;
// CImageAligner then registers them with a new model of the row's kind, and CornerError judges the
// matrix read back. The other tests call EstimateFeatureWarp directly, with input it must refuse
// and input it must solve, and hand a registration's result back to the model it came from.
struct SRecoveryCase
{
    const char* szName;
    MotionKind kind;
    double adW[9];
    bool bFeatureStart;
};

void PrintTo(const SRecoveryCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class MotionRecoveryTest : public testing::TestWithParam<SRecoveryCase>
{
};

TEST_P(MotionRecoveryTest, RecoversAWarpOfItsKind)
{
    const SRecoveryCase& tc = GetParam();
    CPictureScene scene(tc.adW, cvRect(100, 50, 150, 150), cv::INTER_LINEAR);
    std::unique_ptr<CScalableModel> pModel = CreateMotionModel(tc.kind);
    CRegistrationOptions options;
    options.bBorder = true;
    options.bFeatureStart = tc.bFeatureStart;
    // Feature cases get a single level, so the match itself, not coarser images, has to bridge
    // shifts such as 31 and -24.5 pixels.
    options.nPyramidLevels = tc.bFeatureStart ? 1 : 0;
    CImageAligner aligner;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), pModel.get(), options, &summary))
        << RegistrationEndName(summary.end);
    // Checked both ways: a pyramid case must not use features, and a feature case must not pass on
    // a silent fallback.
    EXPECT_EQ(tc.bFeatureStart, summary.bFeatureStartUsed) << summary.szFeatureFallback;
    double adW[9];
    ASSERT_TRUE(pModel->GetWarpMatrix(adW));
    // The bilinear resampling of I2 leaves a few hundredths of a pixel.
    EXPECT_LT(scene.CornerError(adW), 0.1);
    EXPECT_GT(summary.fQuality, 0.95f);
    EXPECT_EQ(1.0f, summary.fOverlap);
}

// Each matrix must fit its kind's form, or the model could not reach it. The rigid row is a turn
// by 10 degrees (cos 0.98480775, sin 0.17364818); the similarity with 1.05 and 0.15 is a scale of
// about 1.061 with a turn of about 8.1 degrees.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionRecoveryTest,
    testing::Values(
        SRecoveryCase{"translation, pyramid", MotionKind::Translation, {1, 0, 14.5, 0, 1, -11.25, 0, 0, 1}, false},
        SRecoveryCase{"similarity, pyramid", MotionKind::Similarity, {1.02, -0.06, 9, 0.06, 1.02, -6, 0, 0, 1}, false},
        SRecoveryCase{"affine, pyramid", MotionKind::Affine, {1.04, 0.03, 10, -0.02, 0.96, 7, 0, 0, 1}, false},
        SRecoveryCase{"homography, pyramid", MotionKind::Homography,
                      {1.02, 0.02, 8, -0.015, 0.98, -6, 1.5e-4, -1e-4, 1}, false},
        SRecoveryCase{"translation, features", MotionKind::Translation, {1, 0, 31, 0, 1, -24.5, 0, 0, 1}, true},
        SRecoveryCase{"rigid, features", MotionKind::Rigid,
                      {0.98480775, -0.17364818, 40, 0.17364818, 0.98480775, -20, 0, 0, 1}, true},
        SRecoveryCase{"similarity, features", MotionKind::Similarity, {1.05, -0.15, 20, 0.15, 1.05, -25, 0, 0, 1},
                      true},
        SRecoveryCase{"affine, features", MotionKind::Affine, {1.08, 0.05, -22, -0.04, 0.93, 18, 0, 0, 1}, true},
        SRecoveryCase{"homography, features", MotionKind::Homography,
                      {1.03, 0.04, -18, -0.03, 0.97, 21, 2e-4, -1.5e-4, 1}, true}),
    CCaseName());

TEST(FeatureWarp, RefusesWhatTheRigidMatchRefusesAndWritesNothing)
{
    const double adTrue[9] = {1, 0, 20, 0, 1, -10, 0, 0, 1};
    CPictureScene scene(adTrue, cvRect(100, 50, 150, 150), cv::INTER_LINEAR);
    CPictureScene small(adTrue, cvRect(10, 10, 20, 20), cv::INTER_LINEAR);
    const MotionKind aKinds[] = {MotionKind::Translation, MotionKind::Rigid, MotionKind::Similarity,
                                 MotionKind::Affine, MotionKind::Homography};
    for (MotionKind kind : aKinds)
    {
        SCOPED_TRACE(MotionKindName(kind));
        // The 7s are a marker that would show any write. adW is not reset between the two refused
        // calls, so the one loop after them checks both.
        double adW[9] = {7, 7, 7, 7, 7, 7, 7, 7, 7};
        CFeatureMotion motion = EstimateFeatureWarp(nullptr, scene.ConfMap(), scene.I2(), kind, adW);
        EXPECT_FALSE(motion.bFound);
        EXPECT_NE(nullptr, motion.szFailure);
        // A uniform I2 holds no keypoint.
        cvSet(small.I2(), cvScalarAll(90), NULL);
        motion = EstimateFeatureWarp(small.I1(), small.ConfMap(), small.I2(), kind, adW);
        EXPECT_FALSE(motion.bFound);
        EXPECT_STREQ("feature start: too few keypoints", motion.szFailure);
        for (double dValue : adW)
            EXPECT_EQ(7, dValue);

        // The true warp is a pure shift, which every kind can express, so one scene serves them
        // all.
        motion = EstimateFeatureWarp(scene.I1(), scene.ConfMap(), scene.I2(), kind, adW);
        ASSERT_TRUE(motion.bFound) << motion.szFailure;
        // Looser than the 0.1 asked of a full registration, as no alignment refines this estimate.
        EXPECT_LT(scene.CornerError(adW), 1.0);
        EXPECT_GE(motion.nInliers, kMinFeatureInliers);
    }
}
}

namespace
{
TEST(MotionModels, TheWarpOfARegistrationIsTakenBack)
{
    // The rigid model's small-angle steps shrink its warp a little; it still takes it.
    const double adTrue[9] = {0.99452190, -0.10452846, 30, 0.10452846, 0.99452190, -12, 0, 0, 1};
    CPictureScene scene(adTrue, cvRect(100, 50, 150, 150), cv::INTER_LINEAR);
    const MotionKind aKinds[] = {MotionKind::Translation, MotionKind::Rigid, MotionKind::Similarity,
                                 MotionKind::Affine, MotionKind::Homography};
    for (MotionKind kind : aKinds)
    {
        SCOPED_TRACE(MotionKindName(kind));
        std::unique_ptr<CScalableModel> pModel = CreateMotionModel(kind);
        CRegistrationOptions options;
        options.nPyramidLevels = 0;
        options.fMinQuality = -1;
        CImageAligner aligner;
        CRegistrationSummary summary;
        // The return value is not checked: a translation cannot express the 6 degree turn of
        // adTrue, and the test needs only whatever warp the model ends with.
        aligner.Register(scene.I1(), scene.ConfMap(), scene.I2(), pModel.get(), options, &summary);
        double adW[9], adBack[9];
        ASSERT_TRUE(pModel->GetWarpMatrix(adW));
        // The form check has to be loose enough to admit the rigid model's own drift, yet
        // MotionModelFormTest requires it to refuse a scale of 1.1.
        ASSERT_TRUE(pModel->SetWarpMatrix(adW));
        ASSERT_TRUE(pModel->GetWarpMatrix(adBack));
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(adW[k], adBack[k], 1e-6) << k;
    }
}
}
