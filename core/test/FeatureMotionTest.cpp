// The feature-matched rigid motion on its own: what it finds, and what it refuses or
// cannot find, without writing its result then.
#include <cmath>
#include <cstring>
#include <ostream>

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "TestImages.h"
#include "regcore/FeatureMotion.h"

namespace
{
const int kWidth = 320;
const int kHeight = 240;
const CvRect kRect = {100, 50, 150, 150};
// 1234.5 is exact in a float, so an untouched element compares equal without a tolerance. No entry
// of a rotation can reach it, so a written matrix shows.
const float kSentinel = 1234.5f;

// I2 shows I1 rotated by fAngleDeg about the centre and shifted: about 30 px at the region.
struct CFeatureScene
{
    explicit CFeatureScene(float fAngleDeg = 11, float fShiftX = -24, float fShiftY = 17)
    {
        cv2DRotationMatrix(cvPoint2D32f(kWidth / 2, kHeight / 2), fAngleDeg, 1, pMatTrue);
        // Added after the rotation, the shift moves the centre (160, 120) to (136, 137).
        Elem(pMatTrue, 0, 2) += fShiftX;
        Elem(pMatTrue, 1, 2) += fShiftY;
        // Without CV_WARP_INVERSE_MAP the matrix is read as the map from source to destination, so
        // pMatTrue takes a point of I1 to its place in I2, the direction that the estimate is
        // compared in. The fill flag sets pixels with no source to 0; pImgI2 comes from
        // cvCreateImage, which leaves its pixels uninitialised.
        cvWarpAffine(pImgI1, pImgI2, pMatTrue, CV_INTER_LINEAR + CV_WARP_FILL_OUTLIERS, cvScalarAll(0));
    }

    // These initialisers run before the constructor's body, which therefore finds the images and
    // the matrix already allocated.
    CImageHolder pImgI1{CreateFeaturePicture(kWidth, kHeight)};
    CImageHolder pImgI2{cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 1)};
    CImageHolder pImgConfMap{CreateConfMap(kWidth, kHeight, kRect, 255)};
    CMatHolder pMatTrue{cvCreateMat(2, 3, CV_32FC1)};
};

// The largest distance between the region's corners mapped by two 2 x 3 maps.
double CornerDistance(CvMat* pMatA, CvMat* pMatB)
{
    // The difference of two affine maps is affine too, and the length of an affine function is
    // convex, so over the rectangle it is largest at a corner. Four points thus bound the error in
    // the whole region.
    const double adX[] = {(double)kRect.x, (double)kRect.x + kRect.width};
    const double adY[] = {(double)kRect.y, (double)kRect.y + kRect.height};
    double dMax = 0;
    for (double dX : adX)
    {
        for (double dY : adY)
        {
            // The x part of A(p) - B(p). For maps that differ only by a shift of (0.6, 0.8), every
            // corner gives a distance of 1.
            const double dDx = (Elem(pMatA, 0, 0) - Elem(pMatB, 0, 0)) * dX + (Elem(pMatA, 0, 1) - Elem(pMatB, 0, 1)) * dY +
                               (Elem(pMatA, 0, 2) - Elem(pMatB, 0, 2));
            const double dDy = (Elem(pMatA, 1, 0) - Elem(pMatB, 1, 0)) * dX + (Elem(pMatA, 1, 1) - Elem(pMatB, 1, 1)) * dY +
                               (Elem(pMatA, 1, 2) - Elem(pMatB, 1, 2));
            dMax = std::fmax(dMax, std::hypot(dDx, dDy));
        }
    }
    return dMax;
}

TEST(FeatureMotion, FindsALargeRigidMotion)
{
    CFeatureScene scene;
    CMatHolder pMatRigid(CreateFilledMat(2, 3, kSentinel));
    const CFeatureMotion motion = EstimateFeatureMotion(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, pMatRigid);
    // The checks below read the matrix and the counts of a found motion, so the test stops here if
    // there is none.
    ASSERT_TRUE(motion.bFound) << motion.szFailure;
    EXPECT_EQ(nullptr, motion.szFailure);
    EXPECT_GE(motion.nInliers, kMinFeatureInliers);
    EXPECT_LE(motion.nInliers, motion.nMatches);
    EXPECT_LE(motion.nMatches, motion.nKeypointsI1);
    // The true motion moves the four corners by about 10 to 47 pixels, so an identity, or a shift
    // without the rotation, would miss this bound by far.
    EXPECT_LT(CornerDistance(pMatRigid, scene.pMatTrue), 1.0);
    // Its 2 x 2 part is a rotation: the fitted scale is dropped.
    const double dCos = Elem(pMatRigid, 0, 0), dSin = Elem(pMatRigid, 1, 0);
    // The squared length of the first column carries float rounding, hence the tolerance. The two
    // checks after it are exact: the matrix must hold the same cosine twice, and the same sine
    // with opposite signs.
    EXPECT_NEAR(1, dCos * dCos + dSin * dSin, 1e-6);
    EXPECT_EQ(Elem(pMatRigid, 0, 0), Elem(pMatRigid, 1, 1));
    EXPECT_EQ(-Elem(pMatRigid, 1, 0), Elem(pMatRigid, 0, 1));

    // The same images give the same bits again.
    CMatHolder pMatAgain(CreateFilledMat(2, 3, 0));
    // The second matrix starts from 0 and not from the sentinel, so two calls that wrote nothing
    // could not pass as equal.
    ASSERT_TRUE(EstimateFeatureMotion(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, pMatAgain).bFound);
    EXPECT_EQ(0, std::memcmp(pMatRigid->data.ptr, pMatAgain->data.ptr, 6 * sizeof(float)));
}

// Each value spoils one aspect of the scene that FindsALargeRigidMotion registers, so a refusal
// can be laid to that aspect.
enum class EInput
{
    Featureless,
    EmptyConfMap,
    NullI1,
    ColourI2,
    SmallConfMap,
    RoiOnI1,
    BottomLeft,
    NullResult,
    DoubleResult,
    SquareResult
};

struct SNotFoundCase
{
    const char* szName;
    EInput input;
};

// GoogleTest finds this overload by argument-dependent lookup and prints the case's name instead
// of the bytes of the struct.
void PrintTo(const SNotFoundCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class FeatureMotionNotFoundTest : public testing::TestWithParam<SNotFoundCase>
{
};

TEST_P(FeatureMotionNotFoundTest, SaysWhyAndWritesNothing)
{
    const EInput input = GetParam().input;
    CFeatureScene scene;
    // Long-wave sines: no corner for FAST to find.
    CImageHolder pImgSmooth(CreateTexturedScene(kWidth, kHeight));
    CImageHolder pImgZero(CreateGray(kWidth, kHeight, 0));
    CImageHolder pImgColour(cvCreateImage(cvSize(kWidth, kHeight), IPL_DEPTH_8U, 3));
    CImageHolder pImgSmall(CreateGray(kWidth / 2, kHeight, 255));
    cvSet(pImgColour, cvScalarAll(128), NULL);
    // The casts give the branches of the conditional one pointer type; a holder and NULL have none
    // in common.
    const IplImage* pImgI1 = input == EInput::Featureless ? (IplImage*)pImgSmooth
                             : input == EInput::NullI1    ? NULL
                                                          : (IplImage*)scene.pImgI1;
    // The featureless case passes the same picture as I1 and I2. Its content matches perfectly, so
    // only the lack of keypoints can stop the search.
    const IplImage* pImgI2 = input == EInput::Featureless ? (IplImage*)pImgSmooth
                             : input == EInput::ColourI2  ? (IplImage*)pImgColour
                                                          : (IplImage*)scene.pImgI2;
    const IplImage* pImgConfMap = input == EInput::EmptyConfMap   ? (IplImage*)pImgZero
                                  : input == EInput::SmallConfMap ? (IplImage*)pImgSmall
                                                                  : (IplImage*)scene.pImgConfMap;
    // pImgI1 already points to the scene's image header, so an ROI set now still reaches the call.
    // The same holds for the flips and origins below.
    if (input == EInput::RoiOnI1)
        cvSetImageROI(scene.pImgI1, cvRect(0, 0, 200, 200));
    // Stored bottom-up, the images hold a rigid motion, but the mirror image of the true one.
    if (input == EInput::BottomLeft)
    {
        for (IplImage* pImg : {(IplImage*)scene.pImgI1, (IplImage*)scene.pImgConfMap, (IplImage*)scene.pImgI2})
        {
            // A NULL destination flips in place, and mode 0 reverses the rows. In stored rows the
            // motion becomes a turn by -11 degrees about (160, 119) and a shift of (-24, -17).
            cvFlip(pImg, NULL, 0);
            pImg->origin = IPL_ORIGIN_BL;
        }
    }
    CMatHolder pMatRigid(input == EInput::DoubleResult   ? cvCreateMat(2, 3, CV_64FC1)
                         : input == EInput::SquareResult ? cvCreateMat(3, 3, CV_32FC1)
                                                         : CreateFilledMat(2, 3, kSentinel));
    CvMat* pMatResult = input == EInput::NullResult ? NULL : (CvMat*)pMatRigid;

    const CFeatureMotion motion = EstimateFeatureMotion(pImgI1, pImgConfMap, pImgI2, pMatResult);
    EXPECT_FALSE(motion.bFound);
    ASSERT_NE(nullptr, motion.szFailure);
    EXPECT_NE(0u, std::strlen(motion.szFailure));
    // A failed search must not report enough inliers to look like a found motion.
    EXPECT_LT(motion.nInliers, kMinFeatureInliers);
    // The double and the 3 x 3 matrix were never filled with the sentinel, so there is nothing to
    // compare in them.
    if (CV_MAT_TYPE(pMatRigid->type) == CV_32FC1 && pMatRigid->rows == 2)
    {
        EXPECT_TRUE(AllElementsEqual(pMatRigid, kSentinel));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, FeatureMotionNotFoundTest,
                         testing::Values(SNotFoundCase{"featureless picture", EInput::Featureless},
                                         SNotFoundCase{"empty ConfMap", EInput::EmptyConfMap},
                                         SNotFoundCase{"null I1", EInput::NullI1},
                                         SNotFoundCase{"colour I2", EInput::ColourI2},
                                         SNotFoundCase{"ConfMap of another size", EInput::SmallConfMap},
                                         SNotFoundCase{"ROI on I1", EInput::RoiOnI1},
                                         SNotFoundCase{"images stored bottom-left", EInput::BottomLeft},
                                         SNotFoundCase{"null result", EInput::NullResult},
                                         SNotFoundCase{"double result", EInput::DoubleResult},
                                         SNotFoundCase{"3 x 3 result", EInput::SquareResult}),
                         CCaseName());
}
