// Motions of about 30 pixels on the default picture, made by the scene synthesis of the
// performance test: plain Register misses them, coarse to fine and the feature start
// recover them.
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "CvHandles.h"
#include "PictureFile.h"
#include "TestScene.h"
#include "TestSupport.h"
#include "regcore/FeatureMotion.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
// A registration counts as a success when its control point error stays below this.
const float kSuccessPixels = 1.0f;

struct SMotion
{
    // Becomes part of the test's name, so it may hold only letters, digits and underscores; hence
    // "Minus" for a negative angle.
    const char* szName;
    float fRotAngle;
    float fOffsX;
    float fOffsY;
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes.
void PrintTo(const SMotion& motion, std::ostream* pOs)
{
    *pOs << motion.szName;
}

class LargeMotionSceneTest : public testing::TestWithParam<SMotion>
{
protected:
    // Makes the image pair, the confidence map and the true matrix from one set of motion values.
    // A fatal failure here keeps the test body from running.
    void SetUp() override
    {
        const SMotion& motion = GetParam();
        IplImage *pImgI1 = NULL, *pImgI2 = NULL, *pImgConfMap = NULL;
        ASSERT_TRUE(CreateTestImages(SceneRect(), motion.fRotAngle, motion.fOffsX, motion.fOffsY, &pImgI1, &pImgI2,
                                     &pImgConfMap, ReadPicture(PicturePath().c_str(), kLoadColor).pImg));
        // The handles take over the raw pointers and release them with the fixture.
        pI1.reset(pImgI1);
        pI2.reset(pImgI2);
        pConfMap.reset(pImgConfMap);
        // Needs the finished first image, whose scene center the true rotation refers to.
        pMatTrue.reset(CreateTrueMatrix(SceneCenter(pImgI1), motion.fRotAngle, motion.fOffsX, motion.fOffsY));
    }

    // Compares the model's matrix with the true one over the scene rectangle.
    float Error(const CPixelMappingModel3DOF& model) const
    {
        return ComputeControlPointMatch(SceneRect(), model.pMatW, pMatTrue.get());
    }

    CImagePtr pI1, pI2, pConfMap;
    CMatPtr pMatTrue;
    CImageAligner aligner;
};

TEST_P(LargeMotionSceneTest, PlainRegisterMissesIt)
{
    CPixelMappingModel3DOF model;
    int nIters = 0;
    const bool bRegistered =
        aligner.Register(pI1.get(), pConfMap.get(), pI2.get(), &model, 0.01f, &nIters, 0.01f, 1);
    // A miss is either a failed registration or one that ends a pixel or more off. The error
    // counts only if Register reported success.
    EXPECT_FALSE(bRegistered && Error(model) < kSuccessPixels) << Error(model);
}

TEST_P(LargeMotionSceneTest, CoarseToFineRecoversIt)
{
    CPixelMappingModel3DOF model;
    CRegistrationOptions options;
    // Zero leaves the number of levels to Register, which is expected to report 5 for this scene.
    options.nPyramidLevels = 0;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(pI1.get(), pConfMap.get(), pI2.get(), &model, options, &summary))
        << summary.szFailure;
    EXPECT_LT(Error(model), kSuccessPixels);
    EXPECT_EQ(5, summary.nPyramidLevels);
    EXPECT_FALSE(summary.bFeatureStartUsed);
}

TEST_P(LargeMotionSceneTest, FeatureStartRecoversIt)
{
    CPixelMappingModel3DOF model;
    CRegistrationOptions options;
    // The pyramid setting keeps its default, so the summary must report a single level: the
    // feature start alone has to bridge the distance.
    options.bFeatureStart = true;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(pI1.get(), pConfMap.get(), pI2.get(), &model, options, &summary))
        << summary.szFailure;
    EXPECT_LT(Error(model), kSuccessPixels);
    EXPECT_TRUE(summary.bFeatureStartUsed) << summary.szFeatureFallback;
    EXPECT_GE(summary.nFeatureInliers, kMinFeatureInliers);
    // A null text means that the feature start did not fall back.
    EXPECT_EQ(nullptr, summary.szFeatureFallback);
    EXPECT_EQ(1, summary.nPyramidLevels);
}

TEST_P(LargeMotionSceneTest, BothWaysTogetherRecoverIt)
{
    CPixelMappingModel3DOF model;
    CRegistrationOptions options;
    // A fixed count, which the summary must repeat even though the feature start is used as well.
    options.nPyramidLevels = 3;
    options.bFeatureStart = true;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(pI1.get(), pConfMap.get(), pI2.get(), &model, options, &summary))
        << summary.szFailure;
    EXPECT_LT(Error(model), kSuccessPixels);
    EXPECT_TRUE(summary.bFeatureStartUsed);
    EXPECT_EQ(3, summary.nPyramidLevels);
}

// Each shift is about 30 pixels long, for example the root of 25.3² + 16.1² is 29.99. Negative
// offsets point left and up.
INSTANTIATE_TEST_SUITE_P(Motions, LargeMotionSceneTest,
                         testing::Values(SMotion{"Turned13DegreesUpLeft", 12.94f, -25.3f, -16.1f},
                                         SMotion{"Turned14DegreesUpRight", 14.13f, 14.7f, -26.2f},
                                         SMotion{"Turned7DegreesRight", 7.36f, 30.0f, -1.5f},
                                         SMotion{"TurnedMinus15DegreesLeft", -14.71f, -30.0f, 0.1f}),
                         [](const testing::TestParamInfo<SMotion>& motion) { return std::string(motion.param.szName); });
}
