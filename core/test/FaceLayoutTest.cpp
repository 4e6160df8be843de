// The face's layout of Precompute (transposed copies walked in memory order, no
// steepest-descent images) on a frame's shape of several pixel blocks, whose sums the
// face adds block by block: the options call's registration within a small tolerance
// for every motion, from one call and from a Registrar over a series.
#include <cmath>
#include <algorithm>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "FaceTestScenes.h"
#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/MotionModels.h"
#include "regcore/regcore.hpp"

namespace
{
// The rotation centre (319.5, 179.5) and the weighted rectangle in CFrameScene are written out for
// this size, so a change here has to change them too.
const cv::Size kFrameSize(640, 360);

// The picture upscaled to a frame, its moving frames rotated about the centre and
// shifted, each with its own seeded noise; weights on the inner 80%.
struct CFrameScene
{
    // One generator with a fixed seed supplies the noise of the fixed frame and then of each
    // moving frame. The noise therefore differs between frames yet repeats from run to run, and
    // reordering the Noisy calls would change the images.
    CFrameScene()
    {
        cv::Mat matPicture = cv::imread(REGBENCH_PICTURE, cv::IMREAD_GRAYSCALE), matClean;
        cv::resize(matPicture, matClean, kFrameSize, 0, 0, cv::INTER_CUBIC);
        cv::RNG rng(7);
        matFixed = Noisy(matClean, rng);
        matWeights = cv::Mat::zeros(kFrameSize, CV_8UC1);
        // A tenth of each side stays unweighted: 64 of 640 columns and 36 of 360 rows at each
        // edge, which leaves 512 x 288.
        matWeights(cv::Rect(64, 36, 512, 288)).setTo(255);
        const double adMotion[][3] = {{1.5, 6, -4}, {-2.5, -9, 3}, {1.0, 2, 8}};
        for (const double* adM : adMotion)
        {
            cv::Mat matRotation = cv::getRotationMatrix2D(cv::Point2f(319.5f, 179.5f), adM[0], 1.0), matMoved;
            // Added to the last column, the shift acts after the rotation. The first motion thus
            // takes the centre (319.5, 179.5) to (325.5, 175.5).
            matRotation.at<double>(0, 2) += adM[1];
            matRotation.at<double>(1, 2) += adM[2];
            cv::warpAffine(matClean, matMoved, matRotation, kFrameSize, cv::INTER_CUBIC, cv::BORDER_REFLECT101);
            vecMoving.push_back(Noisy(matMoved, rng));
        }
    }

    static cv::Mat Noisy(const cv::Mat& matClean, cv::RNG& rng)
    {
        // The noise is signed so that it can darken as well as brighten. The sum is saturated to 8
        // bits, so a pixel of 1 with noise -3 becomes 0 and does not wrap.
        cv::Mat matNoise(matClean.size(), CV_16SC1), matNoisy;
        rng.fill(matNoise, cv::RNG::NORMAL, 0, 2);
        cv::add(matClean, matNoise, matNoisy, cv::noArray(), CV_8U);
        return matNoisy;
    }

    cv::Mat matFixed, matWeights;
    std::vector<cv::Mat> vecMoving;
};

const CFrameScene& Scene()
{
    // Built on the first call and then shared by every case, so the picture is read and warped
    // once. Tests must leave its images unchanged.
    static const CFrameScene scene;
    return scene;
}

struct SLayoutCase
{
    const char* szName;
    regcore::Motion motion;
    int nPyramidLevels;
};

class FaceLayoutTest : public testing::TestWithParam<SLayoutCase>
{
};

// The options call on the same images, its warp as the face's matrix.
void ExpectOptionsCallResult(const SLayoutCase& tc, const cv::Mat& matMoving, const regcore::RegistrationResult& result)
{
    const CFrameScene& scene = Scene();
    // These headers point at the matrices' own pixels without copying them, so the matrices must
    // outlive the Register call.
    IplImage imgI1 = cvIplImage(scene.matFixed), imgI2 = cvIplImage(matMoving);
    IplImage imgConfMap = cvIplImage(scene.matWeights);
    std::unique_ptr<CScalableModel> pModel = CreateMotionModel(tc.motion);
    CRegistrationOptions options;
    options.nPyramidLevels = tc.nPyramidLevels;
    CImageAligner aligner;
    CRegistrationSummary summary;
    const bool bStopped = aligner.Register(&imgI1, &imgConfMap, &imgI2, pModel.get(), options, &summary);
    double adW[9];
    ASSERT_TRUE(pModel->GetWarpMatrix(adW));
    EXPECT_EQ(bStopped, result.success);
    EXPECT_EQ(summary.end, result.end);
    // The outcome and the end must agree exactly, while the warp, quality and overlap get a
    // tolerance because adding in blocks rounds differently.
    EXPECT_LT(CornerDistance(adW, result.warp, kFrameSize), kBlockedCornerTolerance);
    EXPECT_NEAR(summary.fQuality, result.quality, kBlockedMeasureTolerance);
    EXPECT_NEAR(summary.fOverlap, result.overlap, kBlockedMeasureTolerance);
}

TEST_P(FaceLayoutTest, OneCallIsTheOptionsCallWithinTolerance)
{
    const SLayoutCase& tc = GetParam();
    regcore::RegistrationOptions options;
    options.motion = tc.motion;
    options.pyramidLevels = tc.nPyramidLevels;
    const CFrameScene& scene = Scene();
    const regcore::RegistrationResult result =
        regcore::registerImages(scene.matFixed, scene.vecMoving[0], options, scene.matWeights);
    // Checked apart from the comparison, since two registrations that both failed could still
    // agree.
    EXPECT_TRUE(result.success) << result.failure;
    ExpectOptionsCallResult(tc, scene.vecMoving[0], result);
}

TEST_P(FaceLayoutTest, RegistrarSeriesIsTheOptionsCallWithinTolerance)
{
    const SLayoutCase& tc = GetParam();
    regcore::RegistrationOptions options;
    options.motion = tc.motion;
    options.pyramidLevels = tc.nPyramidLevels;
    const CFrameScene& scene = Scene();
    regcore::Registrar registrar(options);
    // The reference is set once for the whole series, while the expected result comes from a new
    // aligner and model for each frame. Anything wrongly carried over from an earlier frame would
    // show as a difference.
    registrar.setReference(scene.matFixed, scene.matWeights);
    for (const cv::Mat& matMoving : scene.vecMoving)
        ExpectOptionsCallResult(tc, matMoving, registrar.registerImage(matMoving));
}

INSTANTIATE_TEST_SUITE_P(Cases, FaceLayoutTest,
                         testing::Values(SLayoutCase{"translation", regcore::Motion::Translation, 0},
                                         SLayoutCase{"rigid_full_size", regcore::Motion::Rigid, 1},
                                         SLayoutCase{"rigid", regcore::Motion::Rigid, 0},
                                         SLayoutCase{"similarity", regcore::Motion::Similarity, 0},
                                         SLayoutCase{"affine", regcore::Motion::Affine, 0},
                                         SLayoutCase{"homography", regcore::Motion::Homography, 0}),
                         CCaseName());
}
