// The regcore namespace's face against the classic calls: the same registration to the
// bit, images of other types and sizes converted, and the arguments it refuses.
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc.hpp>

#include "FaceTestScenes.h"
#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"
#include "regcore/regcore.hpp"

namespace
{
// Sets only the number of levels; the rigid motion is the options' default, so a change of that
// default would change what the callers test.
regcore::RegistrationOptions FullSizeRigid()
{
    regcore::RegistrationOptions options;
    options.pyramidLevels = 1;
    return options;
}

// The warp is compared as raw bytes, which is stricter than comparing values: 0.0 and -0.0 would
// count as different. The other fields are compared with no tolerance, so this suits only runs
// that must do identical arithmetic.
void ExpectSameResult(const regcore::RegistrationResult& expected, const regcore::RegistrationResult& actual)
{
    EXPECT_EQ(expected.success, actual.success);
    EXPECT_EQ(expected.end, actual.end);
    EXPECT_EQ(expected.iterations, actual.iterations);
    EXPECT_EQ(expected.steps, actual.steps);
    EXPECT_EQ(0, std::memcmp(expected.warp.val, actual.warp.val, sizeof(expected.warp.val)));
    EXPECT_EQ(expected.quality, actual.quality);
    EXPECT_EQ(expected.overlap, actual.overlap);
}

struct SClassicCase
{
    const char* szName;
    int nPyramidLevels;
    bool bFeatureStart;
    int nMaxInnerIters;
};

class FaceClassicTest : public testing::TestWithParam<SClassicCase>
{
};

// The face's rigid registration is the options call with the same settings, from the
// identity warp: the same end, counts and warp bits.
TEST_P(FaceClassicTest, RigidIsTheOptionsCallBitForBit)
{
    const SClassicCase& tc = GetParam();
    const CRotatedScene scene(2.5f, 3.5f, -4.25f);
    // The motion is not set, so the comparison with the 3DOF model below also relies on rigid
    // being the default.
    regcore::RegistrationOptions options;
    options.pyramidLevels = tc.nPyramidLevels;
    options.featureStart = tc.bFeatureStart;
    options.maxInnerIters = tc.nMaxInnerIters;
    const regcore::RegistrationResult result =
        regcore::registerImages(cv::cvarrToMat(scene.pImgI1), cv::cvarrToMat(scene.pImgI2), options,
                                cv::cvarrToMat(scene.pImgConfMap));

    CRegistrationOptions classic;
    classic.nPyramidLevels = tc.nPyramidLevels;
    classic.bFeatureStart = tc.bFeatureStart;
    classic.nMaxInnerIters = tc.nMaxInnerIters;
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    CRegistrationSummary summary;
    // The weights come second here, before the moving image, whereas the face takes them last,
    // after the options.
    const bool bStopped = aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, classic, &summary);

    ASSERT_TRUE(bStopped) << summary.szFailure;
    EXPECT_TRUE(result.success);
    EXPECT_EQ(summary.end, result.end);
    EXPECT_EQ(RegistrationEndName(summary.end), result.endText);
    EXPECT_EQ("", result.failure);
    // The summary holds the index of the last iteration, counted from 0, and the face holds a
    // count: a last index of 4 is 5 iterations.
    EXPECT_EQ(summary.nLastIter + 1, result.iterations);
    EXPECT_EQ(summary.nSteps, result.steps);
    EXPECT_EQ(summary.nPyramidLevels, result.pyramidLevels);
    EXPECT_EQ(summary.bFeatureStartUsed, result.featureStartUsed);
    // The classic values are floats. Widening a float to double is exact, so equality without a
    // tolerance is the right check here and for the warp below.
    EXPECT_EQ((double)summary.fQuality, result.quality);
    EXPECT_EQ((double)summary.fOverlap, result.overlap);
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ((double)CV_MAT_ELEM(*model.pMatW, float, r, c), result.warp(r, c)) << r << ", " << c;
}

// The cases vary one setting at a time from the full-size run, except the last, which combines a
// fixed pyramid with the feature start.
INSTANTIATE_TEST_SUITE_P(Cases, FaceClassicTest,
                         testing::Values(SClassicCase{"full size", 1, false, 1},
                                         SClassicCase{"two steps", 1, false, 2},
                                         SClassicCase{"automatic pyramid", 0, false, 1},
                                         SClassicCase{"three levels and a feature start", 3, true, 1}),
                         CCaseName());

// The warp maps fixed positions to moving positions: the scene's true matrix.
TEST(FaceTest, WarpMapsFixedPositionsToMovingPositions)
{
    const CRotatedScene scene(2, 3, -4);
    const regcore::RegistrationResult result =
        regcore::registerImages(cv::cvarrToMat(scene.pImgI1), cv::cvarrToMat(scene.pImgI2), FullSizeRigid(),
                                cv::cvarrToMat(scene.pImgConfMap));
    ASSERT_TRUE(result.success) << result.failure;
    // The last column holds shifts in pixels and gets 0.1. The other coefficients are multiplied
    // by coordinates, so they need the tighter 0.002: an error of that size at x = 100 already
    // moves a point by 0.2 pixels.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_NEAR(CV_MAT_ELEM(*scene.pMatTrue, float, r, c), result.warp(r, c), c == 2 ? 0.1 : 0.002);
    // A rigid warp has no perspective part, so its last row must be exactly 0, 0, 1.
    EXPECT_EQ(cv::Vec3d(0, 0, 1), cv::Vec3d(result.warp(2, 0), result.warp(2, 1), result.warp(2, 2)));
}

// Each motion by enum and by name: the model of that kind registers a shifted scene.
TEST(FaceTest, EveryMotionByNameRegistersAShift)
{
    // The angle is zero because a translation cannot represent a rotation; a pure shift is within
    // reach of all five kinds.
    const CFaceScene scene = RotatedFaceScene(0, 2.5f, -1.5f);
    for (const char* szName : {"translation", "rigid", "similarity", "affine", "homography"})
    {
        regcore::RegistrationOptions options;
        options.motion = regcore::parseMotion(szName);
        // Parsing a name and naming the result must give back the same text.
        EXPECT_EQ(szName, regcore::motionName(options.motion));
        const regcore::RegistrationResult result =
            regcore::registerImages(scene.matFixed, scene.matMoving, options, scene.matWeights);
        ASSERT_TRUE(result.success) << szName << ": " << result.failure;
        // The centre of the weighted rectangle, where every kind fits the shift best.
        const cv::Vec3d mapped = result.warp * cv::Vec3d(175, 125, 1);
        // The shift takes (175, 125) to (177.5, 123.5). The division by the third component is
        // needed for the homography, whose last row may differ from 0, 0, 1.
        EXPECT_NEAR(177.5, mapped[0] / mapped[2], 0.05) << szName;
        EXPECT_NEAR(123.5, mapped[1] / mapped[2], 0.05) << szName;
    }
}

// Another type of the same pixels: converted to the same 8-bit gray image, so the
// registration gives the same bits as the 8-bit one.
struct SConversionCase
{
    const char* szName;
    int nType;
};

cv::Mat AsType(const cv::Mat& matGray8, int nType)
{
    cv::Mat matDepth;
    const int nDepth = CV_MAT_DEPTH(nType);
    // The factors undo the scaling that toGray8 applies. With 257, the value 255 becomes 65535 and
    // 128 becomes 32896, so the 16-bit range is filled and dividing by 257 restores each value
    // exactly. Floats are brought to the range 0 to 1.
    const double dScale = nDepth == CV_16U ? 257.0 : nDepth == CV_32F ? 1.0 / 255.0 : 1.0;
    matGray8.convertTo(matDepth, nDepth, dScale);
    if (CV_MAT_CN(nType) == 1)
        return matDepth;
    cv::Mat matColour;
    // With three equal channels the weighted gray sum gives the same value back, so the colour
    // image has the same gray picture as its source.
    cv::merge(std::vector<cv::Mat>{matDepth, matDepth, matDepth}, matColour);
    return matColour;
}

class FaceConversionTest : public testing::TestWithParam<SConversionCase>
{
};

TEST_P(FaceConversionTest, GivesTheEightBitRegistration)
{
    const CFaceScene scene = RotatedFaceScene(1.5f, -2, 3);
    const regcore::RegistrationResult expected =
        regcore::registerImages(scene.matFixed, scene.matMoving, FullSizeRigid(), scene.matWeights);
    const cv::Mat matFixed = AsType(scene.matFixed, GetParam().nType);
    const cv::Mat matMoving = AsType(scene.matMoving, GetParam().nType);
    // NORM_INF is the largest difference of any pixel, so 0 means identical images. Checking this
    // first separates a conversion error from a registration error in the comparison that follows.
    ASSERT_EQ(0, cv::norm(scene.matFixed, regcore::toGray8(matFixed), cv::NORM_INF));
    ExpectSameResult(expected, regcore::registerImages(matFixed, matMoving, FullSizeRigid(), scene.matWeights));
}

INSTANTIATE_TEST_SUITE_P(Cases, FaceConversionTest,
                         testing::Values(SConversionCase{"8-bit colour", CV_8UC3},
                                         SConversionCase{"16-bit gray", CV_16UC1},
                                         SConversionCase{"16-bit colour", CV_16UC3},
                                         SConversionCase{"float gray", CV_32FC1},
                                         SConversionCase{"float colour", CV_32FC3}),
                         CCaseName());

// Views into larger images (rows with a gap after them) register as copies do.
TEST(FaceTest, ViewsRegisterAsTheirCopies)
{
    const CFaceScene scene = RotatedFaceScene(1, 2, 2);
    const regcore::RegistrationResult expected =
        regcore::registerImages(scene.matFixed, scene.matMoving, FullSizeRigid(), scene.matWeights);
    // The extra 17 columns make each row of the view start 17 bytes further on than its width
    // alone would give. The filler values 99 and 7 are not part of the scene, so code that took
    // the rows as adjacent would read them and change the result.
    cv::Mat matWideFixed(scene.matFixed.rows, scene.matFixed.cols + 17, CV_8UC1, cv::Scalar(99));
    cv::Mat matWideMoving(scene.matMoving.rows + 3, scene.matMoving.cols + 5, CV_8UC1, cv::Scalar(7));
    // The target already has the source's size and type, so copyTo writes into the wide image's
    // pixels and does not allocate new ones.
    scene.matFixed.copyTo(matWideFixed.colRange(17, matWideFixed.cols));
    scene.matMoving.copyTo(matWideMoving(cv::Rect(5, 3, scene.matMoving.cols, scene.matMoving.rows)));
    const cv::Mat matFixedView = matWideFixed.colRange(17, matWideFixed.cols);
    const cv::Mat matMovingView = matWideMoving(cv::Rect(5, 3, scene.matMoving.cols, scene.matMoving.rows));
    // Without a gap after the rows the test would prove nothing about views.
    ASSERT_FALSE(matFixedView.isContinuous());
    ExpectSameResult(expected, regcore::registerImages(matFixedView, matMovingView, FullSizeRigid(),
                                                       scene.matWeights));
}

TEST(FaceTest, ConversionScalesAndRoundsAsDocumented)
{
    // Each value is divided by 257 and rounded: 256 / 257 = 0.996 gives 1, 385 / 257 = 1.498 gives
    // 1, and 386 / 257 = 1.502 gives 2. The last pair sits on either side of the rounding limit.
    const cv::Mat mat16 = (cv::Mat_<unsigned short>(1, 6) << 0, 256, 257, 385, 386, 65535);
    const cv::Mat expected16 = (cv::Mat_<unsigned char>(1, 6) << 0, 1, 1, 1, 2, 255);
    EXPECT_EQ(0, cv::norm(regcore::toGray8(mat16), expected16, cv::NORM_INF));
    // Floats are multiplied by 255, rounded and clamped: 0.25 gives 63.75 and so 64, 0.999 gives
    // 254.7 and so 255, while -0.5 and 2 end at 0 and 255.
    const cv::Mat matFloat = (cv::Mat_<float>(1, 6) << -0.5f, 0, 0.25f, 0.999f, 1, 2);
    const cv::Mat expectedFloat = (cv::Mat_<unsigned char>(1, 6) << 0, 0, 64, 255, 255, 255);
    EXPECT_EQ(0, cv::norm(regcore::toGray8(matFloat), expectedFloat, cv::NORM_INF));
    cv::Mat matColour(8, 9, CV_8UC3);
    // The upper bound of randu is exclusive, so 256 is what lets the value 255 occur.
    cv::randu(matColour, 0, 256);
    cv::Mat matGray;
    cv::cvtColor(matColour, matGray, cv::COLOR_BGR2GRAY);
    EXPECT_EQ(0, cv::norm(regcore::toGray8(matColour), matGray, cv::NORM_INF));
}

// A 200 x 200 template cut from a 216 x 216 picture, and the picture against the
// template: the moving image keeps its own size.
TEST(FaceTest, ImagesOfDifferentSizes)
{
    const CImageHolder pImgPicture(CreateTexturedScene(216, 216));
    // This matrix shares the holder's pixels, so the holder must stay alive as long as it is used.
    const cv::Mat matPicture = cv::cvarrToMat(pImgPicture);
    const cv::Mat matTemplate = matPicture(cv::Rect(8, 5, 200, 200)).clone();

    const regcore::RegistrationResult found = regcore::registerImages(matTemplate, matPicture);
    ASSERT_TRUE(found.success) << found.failure;
    // Template pixel (x, y) shows picture pixel (x + 8, y + 5), so the warp from the template to
    // the picture is a shift by (8, 5).
    EXPECT_NEAR(8, found.warp(0, 2), 0.02);
    EXPECT_NEAR(5, found.warp(1, 2), 0.02);
    // The template's last column, 199, lands near 207 of the picture's 215, so no weighted pixel
    // falls outside and the overlap is exactly 1.
    EXPECT_EQ(1, found.overlap);

    // The picture's part that the template shows, less a margin, weighed.
    cv::Mat matWeights(216, 216, CV_8UC1, cv::Scalar(0));
    // The template covers columns 8 to 207 and rows 5 to 204 of the picture. This rectangle covers
    // 14 to 201 and 11 to 198, which is 6 pixels inside on every side, so small errors of the warp
    // cannot push a weighted pixel out.
    matWeights(cv::Rect(14, 11, 188, 188)).setTo(255);
    const regcore::RegistrationResult back =
        regcore::registerImages(matPicture, matTemplate, regcore::RegistrationOptions(), matWeights);
    ASSERT_TRUE(back.success) << back.failure;
    // With the images exchanged the warp is the inverse one, hence the negative shifts.
    EXPECT_NEAR(-8, back.warp(0, 2), 0.02);
    EXPECT_NEAR(-5, back.warp(1, 2), 0.02);
    EXPECT_EQ(1, back.overlap);

    // Every pixel of the picture weighed: only those that the template shows, less its
    // last row and column (a neighbour missing), lie inside it, and the overlap says so.
    const regcore::RegistrationResult whole = regcore::registerImages(matPicture, matTemplate);
    ASSERT_TRUE(whole.success) << whole.failure;
    // That is 39601 / 46656, about 0.849. The tolerance allows for border pixels that a slightly
    // different warp gains or loses.
    EXPECT_NEAR(199.0 * 199.0 / (216.0 * 216.0), whole.overlap, 0.01);
}

// The feature start of the rigid and of a matrix model matches a template into a
// larger picture too (at full size: without the feature start, 20 pixels are too far).
TEST(FaceTest, FeatureStartTakesAMovingImageOfAnotherSize)
{
    const CImageHolder pImgPicture(CreateFeaturePicture(256, 256));
    const cv::Mat matPicture = cv::cvarrToMat(pImgPicture);
    // Not cloned, so the template is also a view with gaps between its rows.
    const cv::Mat matTemplate = matPicture(cv::Rect(20, 12, 200, 200));
    for (regcore::Motion motion : {regcore::Motion::Rigid, regcore::Motion::Affine})
    {
        regcore::RegistrationOptions options;
        options.motion = motion;
        options.featureStart = true;
        options.pyramidLevels = 1;
        const regcore::RegistrationResult result = regcore::registerImages(matTemplate, matPicture, options);
        ASSERT_TRUE(result.success) << regcore::motionName(motion) << ": " << result.failure;
        // Checked by itself so that a registration which arrived without the feature start does
        // not pass for one that used it.
        EXPECT_TRUE(result.featureStartUsed) << regcore::motionName(motion);
        EXPECT_NEAR(20, result.warp(0, 2), 0.05) << regcore::motionName(motion);
        EXPECT_NEAR(12, result.warp(1, 2), 0.05) << regcore::motionName(motion);
    }
}

// Holds one set of arguments and a part of the message that the exception must contain; an empty
// matWeights stands for no weights.
struct SRefusalCase
{
    const char* szName;
    cv::Mat matFixed;
    cv::Mat matMoving;
    cv::Mat matWeights;
    const char* szMessage;
};

// Makes a flat image, with the width before the height, while cv::Mat takes the rows first:
// Gray(CV_8UC1, 48, 64) is 48 wide and 64 high.
cv::Mat Gray(int nType, int nWidth = 64, int nHeight = 48)
{
    return cv::Mat(nHeight, nWidth, nType, cv::Scalar::all(0.5));
}

class FaceRefusalTest : public testing::TestWithParam<SRefusalCase>
{
};

// Arguments that no registration takes throw std::invalid_argument saying which.
TEST_P(FaceRefusalTest, ThrowsInvalidArgument)
{
    const SRefusalCase& tc = GetParam();
    // EXPECT_THROW would check only the type; catching the exception here lets the test read its
    // message too. An exception of another type leaves the test body and is reported as a failure.
    try
    {
        regcore::registerImages(tc.matFixed, tc.matMoving, regcore::RegistrationOptions(), tc.matWeights);
        FAIL() << "no exception";
    }
    catch (const std::invalid_argument& error)
    {
        EXPECT_NE(std::string::npos, std::string(error.what()).find(tc.szMessage)) << error.what();
    }
}

// Only one pixel, in row 3 and column 4, holds the given value, so the refusal depends on looking
// beyond the first pixel.
cv::Mat FloatWith(float fValue)
{
    cv::Mat mat = Gray(CV_32FC1);
    mat.at<float>(3, 4) = fValue;
    return mat;
}

// Each case has a single bad argument, so the expected message can come from that one alone. Bad
// images appear on the fixed and on the moving side.
INSTANTIATE_TEST_SUITE_P(
    Cases, FaceRefusalTest,
    testing::Values(
        SRefusalCase{"empty fixed", cv::Mat(), Gray(CV_8UC1), cv::Mat(), "the fixed image is empty"},
        SRefusalCase{"empty moving", Gray(CV_8UC1), cv::Mat(), cv::Mat(), "the moving image is empty"},
        SRefusalCase{"two channels", Gray(CV_8UC2), Gray(CV_8UC1), cv::Mat(), "must have 1 or 3 channels, not 2"},
        SRefusalCase{"four channels", Gray(CV_8UC1), Gray(CV_8UC4), cv::Mat(), "must have 1 or 3 channels, not 4"},
        SRefusalCase{"double", Gray(CV_64FC1), Gray(CV_8UC1), cv::Mat(), "not CV_64F"},
        SRefusalCase{"signed 16-bit", Gray(CV_8UC1), Gray(CV_16SC1), cv::Mat(), "not CV_16S"},
        SRefusalCase{"NaN", FloatWith(NAN), Gray(CV_8UC1), cv::Mat(), "holds a NaN or an infinite value"},
        SRefusalCase{"infinity", Gray(CV_8UC1), FloatWith(INFINITY), cv::Mat(), "holds a NaN or an infinite value"},
        SRefusalCase{"weights of another size", Gray(CV_8UC1), Gray(CV_8UC1), Gray(CV_8UC1, 48, 64),
                     "the weights must have the fixed image's size (64 x 48), not 48 x 64"},
        SRefusalCase{"16-bit weights", Gray(CV_8UC1), Gray(CV_8UC1), Gray(CV_16UC1),
                     "the weights must be 8-bit single-channel"},
        SRefusalCase{"colour weights", Gray(CV_8UC1), Gray(CV_8UC1), Gray(CV_8UC3),
                     "the weights must be 8-bit single-channel"}),
    CCaseName());

// The options are reset before each new bad setting, so that every refusal has one cause.
TEST(FaceTest, RefusesSettingsAndNamesThatNoRegistrationTakes)
{
    regcore::RegistrationOptions options;
    options.eps = NAN;
    // The braces matter: with parentheses this statement would declare a new Registrar named
    // options and never pass the settings.
    EXPECT_THROW(regcore::Registrar{options}, std::invalid_argument);
    options = regcore::RegistrationOptions();
    options.maxInnerIters = 0;
    EXPECT_THROW(regcore::Registrar{options}, std::invalid_argument);
    options = regcore::RegistrationOptions();
    options.minOverlap = 2;
    EXPECT_THROW(regcore::Registrar{options}, std::invalid_argument);
    options = regcore::RegistrationOptions();
    options.threads = -1;
    EXPECT_THROW(regcore::Registrar{options}, std::invalid_argument);
    // The options still hold -1 threads, so the single call must refuse them just as the Registrar
    // does.
    EXPECT_THROW(regcore::registerImages(Gray(CV_8UC1), Gray(CV_8UC1), options), std::invalid_argument);
    options = regcore::RegistrationOptions();
    options.motion = (regcore::Motion)42;
    EXPECT_THROW(regcore::Registrar{options}, std::invalid_argument);
    // Names are matched with their case, so a capital letter is enough for a refusal.
    EXPECT_THROW(regcore::parseMotion("Rigid"), std::invalid_argument);
    EXPECT_THROW(regcore::parseMotion(""), std::invalid_argument);
    // No reference has been set, which is a wrong order of calls, not a bad argument. As
    // std::invalid_argument derives from std::logic_error, this check would accept either.
    EXPECT_THROW(regcore::Registrar().registerImage(Gray(CV_8UC1)), std::logic_error);
}

// A registration that runs and fails is a result, not an exception.
TEST(FaceTest, AFailedRegistrationIsAResult)
{
    // Both images are valid arguments but flat. Their gradients are zero everywhere, so the
    // Hessian is zero and no step can be solved for.
    const regcore::RegistrationResult result = regcore::registerImages(Gray(CV_8UC1), Gray(CV_8UC1));
    EXPECT_FALSE(result.success);
    EXPECT_EQ(regcore::End::SingularHessian, result.end);
    EXPECT_EQ("singular Hessian", result.endText);
    EXPECT_FALSE(result.failure.empty());
}
}

// GetParams reads the angle that cv::getRotationMatrix2D takes (positive turns the
// picture counter-clockwise on the screen), the opposite of the matrix's own rotation
// atan2(W10, W00), and the offsets as the shift of the centre, W(c) - c.
TEST(GetParamsTest, ReadsTheAngleOfGetRotationMatrix2D)
{
    const cv::Point2f ptCentre(160, 120);
    const double dAngleDeg = 5, dShiftX = 3, dShiftY = -4;
    cv::Mat matRotation = cv::getRotationMatrix2D(ptCentre, dAngleDeg, 1);
    // The rotation leaves the centre in place, so after this addition W(c) - c is exactly the
    // shift: (160, 120) goes to (163, 116).
    matRotation.at<double>(0, 2) += dShiftX;
    matRotation.at<double>(1, 2) += dShiftY;
    // The rotation matrix has only two rows, so the third is preset to 0, 0, 1 and the loop fills
    // the first six elements in row order: k = 5 reads row 1, column 2.
    double adW[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < 6; k++)
        adW[k] = matRotation.at<double>(k / 3, k % 3);
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(model.SetWarpMatrix(adW));

    float fAngle = 0, fOffsX = 0, fOffsY = 0;
    ASSERT_TRUE(model.GetParams(fAngle, fOffsX, fOffsY, ptCentre.x, ptCentre.y));
    EXPECT_NEAR(dAngleDeg, fAngle, 1e-4);
    // OpenCV puts -sin of the angle at W10, so atan2 gives -5 for 5 degrees. This is computed in
    // doubles and gets 1e-9, while the values from GetParams are floats and get 1e-4.
    EXPECT_NEAR(-dAngleDeg, std::atan2(adW[3], adW[0]) * 180 / CV_PI, 1e-9);
    EXPECT_NEAR(dShiftX, fOffsX, 1e-4);
    EXPECT_NEAR(dShiftY, fOffsY, 1e-4);
}
