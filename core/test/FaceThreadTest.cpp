// The face's threads option: the pixel passes run over fixed blocks whose sums are added
// in block order, so that one, two and all threads give the same bits for every motion,
// on frames of one block and of several; a frame of one block gives the options call's
// bits, and a Registrar on all threads the independent calls' results.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FaceTestScenes.h"
#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/MotionModels.h"
#include "regcore/regcore.hpp"

namespace
{
// 65536 weighted pixels make a block (core/src/PixelBlocks.h).
const int kBlockPixels = 1 << 16;

struct SThreadCase
{
    const char* szName;
    cv::Size size;
    // The weighted share of the frame in each direction.
    float fInner;
    regcore::Motion motion;
    int nPyramidLevels;
    bool bPhotometric;
    float fGain;
};

class FaceThreadTest : public testing::TestWithParam<SThreadCase>
{
protected:
    static CFaceScene Scene(const SThreadCase& tc)
    {
        return PictureFrameScene(tc.size, tc.fInner, 1.5f, 5.0f, -3.0f, tc.fGain);
    }

    static regcore::RegistrationOptions Options(const SThreadCase& tc, int nThreads)
    {
        regcore::RegistrationOptions options;
        options.motion = tc.motion;
        options.pyramidLevels = tc.nPyramidLevels;
        options.photometric = tc.bPhotometric;
        options.threads = nThreads;
        return options;
    }
};

testing::AssertionResult SameBits(const regcore::RegistrationResult& a, const regcore::RegistrationResult& b)
{
    if (a.success != b.success || a.end != b.end || a.iterations != b.iterations || a.steps != b.steps ||
        a.pyramidLevels != b.pyramidLevels)
        return testing::AssertionFailure() << "ends, iterations or steps differ: " << a.endText << " " << a.steps
                                           << " against " << b.endText << " " << b.steps;
    if (std::memcmp(&a.quality, &b.quality, sizeof(double)) != 0 ||
        std::memcmp(&a.overlap, &b.overlap, sizeof(double)) != 0 ||
        std::memcmp(&a.gain, &b.gain, sizeof(double)) != 0 || std::memcmp(&a.bias, &b.bias, sizeof(double)) != 0)
        return testing::AssertionFailure() << "the measures differ: quality " << a.quality << " against "
                                           << b.quality;
    if (std::memcmp(a.warp.val, b.warp.val, sizeof(a.warp.val)) != 0)
        return testing::AssertionFailure() << "the warps differ: " << a.warp << " against " << b.warp;
    return testing::AssertionSuccess();
}

TEST_P(FaceThreadTest, EveryThreadCountGivesTheSameBits)
{
    const SThreadCase& tc = GetParam();
    const CFaceScene scene = Scene(tc);
    const regcore::RegistrationResult one =
        regcore::registerImages(scene.matFixed, scene.matMoving, Options(tc, 1), scene.matWeights);
    EXPECT_TRUE(one.success) << one.failure;
    for (int nThreads : {2, 3, 0})
    {
        const regcore::RegistrationResult many =
            regcore::registerImages(scene.matFixed, scene.matMoving, Options(tc, nThreads), scene.matWeights);
        EXPECT_TRUE(SameBits(one, many)) << nThreads << " threads";
    }
}

TEST_P(FaceThreadTest, RegistrarOnAllThreadsGivesTheResultsOfIndependentCalls)
{
    const SThreadCase& tc = GetParam();
    const CFaceScene scene = Scene(tc);
    const CFaceScene other = PictureFrameScene(tc.size, tc.fInner, -1.0f, -4.0f, 2.0f, tc.fGain);
    regcore::Registrar registrar(Options(tc, 0));
    registrar.setReference(scene.matFixed, scene.matWeights);
    for (const cv::Mat& matMoving : {scene.matMoving, other.matMoving, scene.matMoving})
        EXPECT_TRUE(SameBits(regcore::registerImages(scene.matFixed, matMoving, Options(tc, 1), scene.matWeights),
                             registrar.registerImage(matMoving)));
}

// A frame of one block sums in pixel order: the options call's result to the bit. The
// sums of several blocks round otherwise, within the blocked tolerances.
TEST_P(FaceThreadTest, IsTheOptionsCallToTheBitInOneBlockAndCloseInSeveral)
{
    const SThreadCase& tc = GetParam();
    const CFaceScene scene = Scene(tc);
    IplImage imgI1 = cvIplImage(scene.matFixed), imgI2 = cvIplImage(scene.matMoving);
    IplImage imgConfMap = cvIplImage(scene.matWeights);
    std::unique_ptr<CScalableModel> pModel = CreateMotionModel(tc.motion);
    CRegistrationOptions options;
    options.nPyramidLevels = tc.nPyramidLevels;
    options.bPhotometric = tc.bPhotometric;
    CImageAligner aligner;
    CRegistrationSummary summary;
    const bool bStopped = aligner.Register(&imgI1, &imgConfMap, &imgI2, pModel.get(), options, &summary);
    double adW[9];
    ASSERT_TRUE(pModel->GetWarpMatrix(adW));
    const regcore::RegistrationResult result =
        regcore::registerImages(scene.matFixed, scene.matMoving, Options(tc, 0), scene.matWeights);
    EXPECT_EQ(bStopped, result.success);
    EXPECT_EQ(summary.end, result.end);
    if (cv::countNonZero(scene.matWeights) <= kBlockPixels)
    {
        EXPECT_EQ(summary.nSteps, result.steps);
        EXPECT_EQ((double)summary.fQuality, result.quality);
        EXPECT_EQ((double)summary.fGain, result.gain);
        EXPECT_EQ(0, std::memcmp(adW, result.warp.val, sizeof(adW)));
        return;
    }
    EXPECT_LT(CornerDistance(adW, result.warp, tc.size), kBlockedCornerTolerance);
    EXPECT_NEAR(summary.fQuality, result.quality, kBlockedMeasureTolerance);
    EXPECT_NEAR(summary.fGain, result.gain, kBlockedMeasureTolerance);
}

// 480 x 270 weighs one block at 60% and 2 at 80%; 960 x 540 at 80% 6 blocks, its
// pyramid's next level 2 and the coarser ones one each.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaceThreadTest,
    testing::Values(
        SThreadCase{"one block translation", {480, 270}, 0.6f, regcore::Motion::Translation, 1, false, 1},
        SThreadCase{"one block rigid", {480, 270}, 0.6f, regcore::Motion::Rigid, 1, false, 1},
        SThreadCase{"one block homography", {480, 270}, 0.6f, regcore::Motion::Homography, 0, false, 1},
        SThreadCase{"one block photometric", {480, 270}, 0.6f, regcore::Motion::Rigid, 1, true, 0.8f},
        SThreadCase{"translation", {480, 270}, 0.8f, regcore::Motion::Translation, 1, false, 1},
        SThreadCase{"rigid", {480, 270}, 0.8f, regcore::Motion::Rigid, 1, false, 1},
        SThreadCase{"similarity", {480, 270}, 0.8f, regcore::Motion::Similarity, 1, false, 1},
        SThreadCase{"affine", {480, 270}, 0.8f, regcore::Motion::Affine, 1, false, 1},
        SThreadCase{"homography", {480, 270}, 0.8f, regcore::Motion::Homography, 1, false, 1},
        SThreadCase{"photometric", {480, 270}, 0.8f, regcore::Motion::Rigid, 1, true, 0.8f},
        SThreadCase{"frame rigid levels", {960, 540}, 0.8f, regcore::Motion::Rigid, 0, false, 1},
        SThreadCase{"frame affine levels", {960, 540}, 0.8f, regcore::Motion::Affine, 0, false, 1}),
    CCaseName());
}
