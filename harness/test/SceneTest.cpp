// Scene synthesis and accuracy measures: the images of a synthetic registration
// problem, its true motion, the control-point distance and the drawn outlines.
#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "CvHandles.h"
#include "PictureFile.h"
#include "TestScene.h"
#include "TestSupport.h"

namespace
{
const CvRect kSceneRect = {100, 50, 150, 150};
const float kNaN = std::numeric_limits<float>::quiet_NaN();

unsigned char& Pixel(IplImage* pImg, int nX, int nY)
{
    return CV_IMAGE_ELEM(pImg, unsigned char, nY, nX);
}

float& Elem(CvMat* pMat, int nRow, int nCol)
{
    return CV_MAT_ELEM(*pMat, float, nRow, nCol);
}

bool Inside(const IplImage* pImg, int nX, int nY)
{
    return nX >= 0 && nY >= 0 && nX < pImg->width && nY < pImg->height;
}

IplImage* LoadDefaultPicture()
{
    return ReadPicture(PicturePath().c_str(), kLoadColor).pImg;
}

// Through CreateScene, which hands CreateTestImages' result and images on.
bool MakeScene(CScene& scene, const CvRect& rect, float fRotAngle, float fOffsX, float fOffsY, IplImage* pImgTest)
{
    return CreateScene(rect, fRotAngle, fOffsX, fOffsY, pImgTest, &scene);
}

// A 3 x 3 warp with the given first two rows. The third row is garbage, since
// nothing outside the model may read it.
CvMat* CreateWarp(float fA, float fB, float fC, float fD, float fE, float fF)
{
    CvMat* pMatW = cvCreateMat(3, 3, CV_32FC1);
    const float vecValues[9] = {fA, fB, fC, fD, fE, fF, kNaN, 1e30f, -7.0f};
    for (int i = 0; i < 9; i++)
        Elem(pMatW, i / 3, i % 3) = vecValues[i];
    return pMatW;
}

CvMat* CreateAffine(float fA, float fB, float fC, float fD, float fE, float fF)
{
    CvMat* pMat = cvCreateMat(2, 3, CV_32FC1);
    const float vecValues[6] = {fA, fB, fC, fD, fE, fF};
    for (int i = 0; i < 6; i++)
        Elem(pMat, i / 3, i % 3) = vecValues[i];
    return pMat;
}

// The 3 x 3 warp whose first two rows are the 2 x 3 matrix, plus the offsets.
CvMat* CreateWarpFrom(CvMat* pMat, float fAddX, float fAddY)
{
    return CreateWarp(Elem(pMat, 0, 0), Elem(pMat, 0, 1), Elem(pMat, 0, 2) + fAddX, Elem(pMat, 1, 0),
                      Elem(pMat, 1, 1), Elem(pMat, 1, 2) + fAddY);
}

int CountDifferentPixels(IplImage* pImgA, IplImage* pImgB)
{
    int nDifferent = 0;
    for (int nY = 0; nY < pImgA->height; nY++)
        for (int nX = 0; nX < pImgA->width; nX++)
            if (Pixel(pImgA, nX, nY) != Pixel(pImgB, nX, nY))
                nDifferent++;
    return nDifferent;
}

IplImage* CreateGray(int nWidth, int nHeight, double dValue)
{
    IplImage* pImg = cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1);
    cvSet(pImg, cvScalarAll(dValue), NULL);
    return pImg;
}

// A background in 1..200 that varies along both axes, so that neither a drawn 255
// nor an unintended 0 can hide in it.
IplImage* CreatePattern(int nWidth, int nHeight)
{
    IplImage* pImg = CreateGray(nWidth, nHeight, 0);
    for (int nY = 0; nY < nHeight; nY++)
        for (int nX = 0; nX < nWidth; nX++)
            Pixel(pImg, nX, nY) = (unsigned char)(1 + (nX * 7 + nY * 3) % 200);
    return pImg;
}

void DrawReferenceOutline(IplImage* pImg, int nX0, int nY0, int nX1, int nY1)
{
    cvRectangle(pImg, cvPoint(nX0, nY0), cvPoint(nX1, nY1), cvScalarAll(255), 1, 8, 0);
}

// ---------------------------------------------------------------------------
// CreateTestImages on the default picture

class CreateTestImagesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        CImagePtr pImgPicture(LoadDefaultPicture());
        ASSERT_TRUE(pImgPicture.get() != NULL) << PicturePath();
        ASSERT_EQ(320, pImgPicture->width);
        ASSERT_EQ(240, pImgPicture->height);
        // The reference I1 of every scene: the same conversion with no motion.
        ASSERT_TRUE(MakeScene(reference, kSceneRect, 0, 0, 0, LoadDefaultPicture()));
    }

    CScene reference;
};

TEST_F(CreateTestImagesTest, MakesThreeGrayImagesOfThePictureSize)
{
    for (IplImage* pImg : {reference.pImgI1.get(), reference.pImgI2.get(), reference.pImgConfMap.get()})
    {
        ASSERT_TRUE(pImg != NULL);
        EXPECT_EQ(320, pImg->width);
        EXPECT_EQ(240, pImg->height);
        EXPECT_EQ(IPL_DEPTH_8U, pImg->depth);
        EXPECT_EQ(1, pImg->nChannels);
    }
}

TEST_F(CreateTestImagesTest, NoMotionGivesI2EqualToI1)
{
    EXPECT_EQ(0, CountDifferentPixels(reference.pImgI1.get(), reference.pImgI2.get()));
}

// I2(x, y) = I1(x - nShiftX, y - nShiftY), 0 where that lies outside I1. Fractional
// offsets pick the nearest source pixel: x - 2.6 rounds to x - 3, y + 1.6 to y + 2.
TEST_F(CreateTestImagesTest, ShiftMovesContentByTheNearestWholePixel)
{
    struct
    {
        const char* szName;
        float fOffsX, fOffsY;
        int nShiftX, nShiftY;
    } vecCases[] = {
        {"left and up", -5, -3, -5, -3},
        {"right and down", 4, 2, 4, 2},
        {"mixed", -10, 7, -10, 7},
        {"fractions below half", 0.4f, -0.4f, 0, 0},
        {"fractions above half", 2.6f, -1.6f, 3, -2},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        CScene scene;
        ASSERT_TRUE(MakeScene(scene, kSceneRect, 0, c.fOffsX, c.fOffsY, LoadDefaultPicture()));
        int nMismatches = 0;
        int nZeros = 0;
        for (int nY = 0; nY < 240; nY++)
            for (int nX = 0; nX < 320; nX++)
            {
                const int nSrcX = nX - c.nShiftX;
                const int nSrcY = nY - c.nShiftY;
                if (Inside(scene.pImgI1.get(), nSrcX, nSrcY))
                    nMismatches += Pixel(scene.pImgI2.get(), nX, nY) != Pixel(reference.pImgI1.get(), nSrcX, nSrcY);
                else
                    nZeros += Pixel(scene.pImgI2.get(), nX, nY) == 0;
            }
        EXPECT_EQ(0, nMismatches);
        // Every pixel whose source lies outside I1 is filled with 0.
        const int nOutside = 320 * 240 - (320 - std::abs(c.nShiftX)) * (240 - std::abs(c.nShiftY));
        EXPECT_EQ(nOutside, nZeros);
        // I1 does not depend on the motion.
        EXPECT_EQ(0, CountDifferentPixels(reference.pImgI1.get(), scene.pImgI1.get()));
    }
}

// A quarter turn about the centre (160, 120) maps (x, y) to (y + 40, 280 - x): a point
// right of the centre moves up the screen. Read backwards, I2(x', y') = I1(280 - y', x' - 40),
// which lies inside I1 exactly for x' in 40..279; a map used in the wrong direction
// would turn the other way.
TEST_F(CreateTestImagesTest, PositiveAngleTurnsCounterClockwiseOnScreenAboutTheCentre)
{
    CScene scene;
    ASSERT_TRUE(MakeScene(scene, kSceneRect, 90, 0, 0, LoadDefaultPicture()));
    int nMismatches = 0;
    int nNonZeroOutside = 0;
    for (int nY = 0; nY < 240; nY++)
        for (int nX = 0; nX < 320; nX++)
        {
            if (nX >= 40 && nX < 280)
                nMismatches += Pixel(scene.pImgI2.get(), nX, nY) != Pixel(reference.pImgI1.get(), 280 - nY, nX - 40);
            else
                nNonZeroOutside += Pixel(scene.pImgI2.get(), nX, nY) != 0;
        }
    EXPECT_EQ(0, nMismatches);
    EXPECT_EQ(0, nNonZeroOutside);
}

TEST_F(CreateTestImagesTest, ConfMapIs255ExactlyOnTheRectangle)
{
    struct
    {
        const char* szName;
        CvRect rect;
    } vecCases[] = {
        {"scene rectangle", kSceneRect},
        {"whole picture", {0, 0, 320, 240}},
        {"last pixel", {319, 239, 1, 1}},
        {"one column", {10, 0, 1, 240}},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        CScene scene;
        ASSERT_TRUE(MakeScene(scene, c.rect, 3, -2, 1, LoadDefaultPicture()));
        int nWhite = 0;
        int nWrong = 0;
        for (int nY = 0; nY < 240; nY++)
            for (int nX = 0; nX < 320; nX++)
            {
                const unsigned char u = Pixel(scene.pImgConfMap.get(), nX, nY);
                const bool bInRect = nX >= c.rect.x && nX < c.rect.x + c.rect.width && nY >= c.rect.y &&
                                     nY < c.rect.y + c.rect.height;
                nWhite += u == 255;
                nWrong += u != (bInRect ? 255 : 0);
            }
        EXPECT_EQ(c.rect.width * c.rect.height, nWhite);
        EXPECT_EQ(0, nWrong);
        // The region of interest is not left behind on the image.
        EXPECT_TRUE(scene.pImgConfMap->roi == NULL);
    }
}

// ---------------------------------------------------------------------------
// CreateTestImages on synthetic pictures

// The gray value weights the channels in memory order (blue, green, red) by 0.299,
// 0.587 and 0.114: red and blue trade places against the usual luma. The conversion
// works in 14-bit fixed point, (4899*b + 9617*g + 1868*r + 8192) >> 14, which agrees
// with rounding the luma for these colours:
//   blue  (255, 0, 0):   1249245 + 8192 = 1257437 -> 76   (0.299*255 = 76.245)
//   green (0, 255, 0):   2452335 + 8192 = 2460527 -> 150  (0.587*255 = 149.685)
//   red   (0, 0, 255):    476340 + 8192 =  484532 -> 29   (0.114*255 = 29.07)
//   white:               16384*255 + 8192        -> 255
//   (10, 200, 50):         2065790 + 8192 = 2073982 -> 126 (usual luma would give 133)
TEST(CreateTestImagesGrayTest, WeightsBlueByTheRedLumaWeight)
{
    struct
    {
        const char* szName;
        unsigned char uBlue, uGreen, uRed;
        unsigned char uGray;
    } vecColours[] = {
        {"blue", 255, 0, 0, 76}, {"green", 0, 255, 0, 150},   {"red", 0, 0, 255, 29},
        {"white", 255, 255, 255, 255}, {"mixed", 10, 200, 50, 126}, {"black", 0, 0, 0, 0},
    };
    const int nColours = (int)(sizeof(vecColours) / sizeof(vecColours[0]));
    CImagePtr pImgPicture(cvCreateImage(cvSize(nColours, 2), IPL_DEPTH_8U, 3));
    for (int nY = 0; nY < 2; nY++)
        for (int i = 0; i < nColours; i++)
        {
            unsigned char* pPixel = &CV_IMAGE_ELEM(pImgPicture.get(), unsigned char, nY, 3 * i);
            pPixel[0] = vecColours[i].uBlue;
            pPixel[1] = vecColours[i].uGreen;
            pPixel[2] = vecColours[i].uRed;
        }
    CScene scene;
    // CreateTestImages takes the picture over and releases it itself.
    ASSERT_TRUE(MakeScene(scene, cvRect(0, 0, 1, 1), 0, 0, 0, pImgPicture.release()));
    for (int i = 0; i < nColours; i++)
    {
        SCOPED_TRACE(vecColours[i].szName);
        EXPECT_EQ(vecColours[i].uGray, Pixel(scene.pImgI1.get(), i, 0));
        EXPECT_EQ(vecColours[i].uGray, Pixel(scene.pImgI1.get(), i, 1));
    }
}

TEST(CreateTestImagesPictureTest, PictureExactlyTheSizeOfTheRectangleCornerWorks)
{
    // Rectangle (100, 50, 150, 150) ends at column 249 and row 199.
    CScene scene;
    IplImage* pImgPicture = cvCreateImage(cvSize(250, 200), IPL_DEPTH_8U, 3);
    cvSet(pImgPicture, cvScalar(10, 20, 30, 0), NULL);
    ASSERT_TRUE(MakeScene(scene, kSceneRect, 0, 0, 0, pImgPicture));
    ASSERT_TRUE(scene.pImgConfMap.get() != NULL);
    EXPECT_EQ(250, scene.pImgConfMap->width);
    EXPECT_EQ(200, scene.pImgConfMap->height);
    EXPECT_EQ(255, Pixel(scene.pImgConfMap.get(), 249, 199));
    EXPECT_EQ(255, Pixel(scene.pImgConfMap.get(), 100, 50));
    EXPECT_EQ(0, Pixel(scene.pImgConfMap.get(), 99, 199));
}

// Pictures the scenes cannot be made from: false, and all three outputs NULL even
// though the caller's pointers held something before. The picture is taken over
// either way and released by the call: a leak here shows in the sanitizer build.
TEST(CreateTestImagesPictureTest, RejectsPicturesTheSceneDoesNotFit)
{
    struct
    {
        const char* szName;
        int nWidth, nHeight, nDepth, nChannels;
        CvRect rect;
    } vecCases[] = {
        {"smaller than the rectangle", 200, 150, IPL_DEPTH_8U, 3, kSceneRect},
        {"one column short", 249, 200, IPL_DEPTH_8U, 3, kSceneRect},
        {"one row short", 250, 199, IPL_DEPTH_8U, 3, kSceneRect},
        {"one channel", 320, 240, IPL_DEPTH_8U, 1, kSceneRect},
        {"four channels", 320, 240, IPL_DEPTH_8U, 4, kSceneRect},
        {"16-bit channels", 320, 240, IPL_DEPTH_16U, 3, kSceneRect},
        {"rectangle left of the picture", 320, 240, IPL_DEPTH_8U, 3, {-1, 50, 150, 150}},
        {"rectangle above the picture", 320, 240, IPL_DEPTH_8U, 3, {100, -1, 150, 150}},
        {"empty rectangle", 320, 240, IPL_DEPTH_8U, 3, {100, 50, 0, 150}},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        IplImage* pImgPicture = cvCreateImage(cvSize(c.nWidth, c.nHeight), c.nDepth, c.nChannels);
        cvSetZero(pImgPicture);
        IplImage dummy;
        IplImage* pImgI1 = &dummy;
        IplImage* pImgI2 = &dummy;
        IplImage* pImgConfMap = &dummy;
        EXPECT_FALSE(CreateTestImages(c.rect, 0, 0, 0, &pImgI1, &pImgI2, &pImgConfMap, pImgPicture));
        EXPECT_TRUE(pImgI1 == NULL);
        EXPECT_TRUE(pImgI2 == NULL);
        EXPECT_TRUE(pImgConfMap == NULL);
        // Whatever came back that is a real image is the test's to release.
        for (IplImage** ppImg : {&pImgI1, &pImgI2, &pImgConfMap})
            if (*ppImg != &dummy)
                cvReleaseImage(ppImg);
    }
}

TEST(CreateTestImagesPictureTest, RejectsAMissingPicture)
{
    IplImage dummy;
    IplImage* pImgI1 = &dummy;
    IplImage* pImgI2 = &dummy;
    IplImage* pImgConfMap = &dummy;
    EXPECT_FALSE(CreateTestImages(kSceneRect, 0, 0, 0, &pImgI1, &pImgI2, &pImgConfMap, NULL));
    EXPECT_TRUE(pImgI1 == NULL);
    EXPECT_TRUE(pImgI2 == NULL);
    EXPECT_TRUE(pImgConfMap == NULL);
}

// ---------------------------------------------------------------------------
// Centre and true matrix

TEST(SceneCenterTest, IsHalfTheSizeTruncated)
{
    struct
    {
        int nWidth, nHeight;
        float fX, fY;
    } vecCases[] = {
        {321, 241, 160, 120},
        {320, 240, 160, 120},
        {7, 2, 3, 1},
        {1, 1, 0, 0},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(std::to_string(c.nWidth) + " x " + std::to_string(c.nHeight));
        CImagePtr pImg(cvCreateImage(cvSize(c.nWidth, c.nHeight), IPL_DEPTH_8U, 1));
        const CvPoint2D32f pt = SceneCenter(pImg.get());
        // Whole numbers: exact.
        EXPECT_EQ(c.fX, pt.x);
        EXPECT_EQ(c.fY, pt.y);
    }
}

TEST(CreateTrueMatrixTest, NoMotionIsExactlyTheIdentity)
{
    // cos 0 = 1 and sin 0 = 0 exactly, so every element is exact.
    CMatPtr pMatTrue(CreateTrueMatrix(cvPoint2D32f(160, 120), 0, 0, 0));
    ASSERT_EQ(2, pMatTrue->rows);
    ASSERT_EQ(3, pMatTrue->cols);
    ASSERT_EQ(CV_32FC1, CV_MAT_TYPE(pMatTrue->type));
    const float vecIdentity[2][3] = {{1, 0, 0}, {0, 1, 0}};
    for (int nRow = 0; nRow < 2; nRow++)
        for (int nCol = 0; nCol < 3; nCol++)
            EXPECT_EQ(vecIdentity[nRow][nCol], Elem(pMatTrue.get(), nRow, nCol)) << nRow << "," << nCol;
}

// Where the warp takes points: the centre to the centre plus the offsets, and every
// other point turned about the centre by the angle, counter-clockwise on the screen
// (y grows downwards) for a positive angle. A sign, an axis or a degree slip moves them.
TEST(CreateTrueMatrixTest, TurnsPointsAboutTheCentreAndAddsTheOffsets)
{
    struct
    {
        float fCx, fCy, fAngle, fOffsX, fOffsY;
    } vecCases[] = {
        {160, 120, 0, -5, -3}, {160, 120, 90, 0, 0}, {160, 120, -30, 2.5f, -7.25f},
        {160, 120, 12.5f, -1, 4}, {3, 1, 180, 0.125f, 10}, {321, 17, -4, -9.75f, 0.5f},
    };
    const double vecPoints[][2] = {{0, 0}, {10, 0}, {0, 10}, {-7, 3}, {25, -40}};
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE("angle " + std::to_string(c.fAngle) + " centre " + std::to_string(c.fCx) + "," +
                     std::to_string(c.fCy));
        CMatPtr pMatTrue(CreateTrueMatrix(cvPoint2D32f(c.fCx, c.fCy), c.fAngle, c.fOffsX, c.fOffsY));
        ASSERT_EQ(2, pMatTrue->rows);
        ASSERT_EQ(3, pMatTrue->cols);
        ASSERT_EQ(CV_32FC1, CV_MAT_TYPE(pMatTrue->type));
        const double dTheta = c.fAngle * 3.14159265358979323846 / 180.0;
        for (const auto& point : vecPoints)
        {
            const double dX = c.fCx + point[0];
            const double dY = c.fCy + point[1];
            // Turned on the screen: (1, 0) goes to (cos, -sin), (0, 1) to (sin, cos).
            const double dExpectedX = c.fCx + c.fOffsX + std::cos(dTheta) * point[0] + std::sin(dTheta) * point[1];
            const double dExpectedY = c.fCy + c.fOffsY - std::sin(dTheta) * point[0] + std::cos(dTheta) * point[1];
            const double dMappedX = Elem(pMatTrue.get(), 0, 0) * dX + Elem(pMatTrue.get(), 0, 1) * dY +
                                    Elem(pMatTrue.get(), 0, 2);
            const double dMappedY = Elem(pMatTrue.get(), 1, 0) * dX + Elem(pMatTrue.get(), 1, 1) * dY +
                                    Elem(pMatTrue.get(), 1, 2);
            EXPECT_NEAR(dExpectedX, dMappedX, 1e-3) << "point " << point[0] << "," << point[1];
            EXPECT_NEAR(dExpectedY, dMappedY, 1e-3) << "point " << point[0] << "," << point[1];
        }
    }
}

// ---------------------------------------------------------------------------
// ComputeControlPointMatch

class ControlPointMatchTest : public ::testing::Test
{
protected:
    // A realistic true motion: rotated and shifted, so that no mapped coordinate is whole.
    ControlPointMatchTest() : pMatTrue(CreateTrueMatrix(cvPoint2D32f(160, 120), 7.5f, -3.25f, 2.0f)) {}

    CMatPtr pMatTrue;
};

TEST_F(ControlPointMatchTest, IsZeroWhenTheWarpEqualsTheTrueMotion)
{
    CMatPtr pMatW(CreateWarpFrom(pMatTrue.get(), 0, 0));
    // Identical float evaluations on both sides: the distance is exactly 0.
    EXPECT_EQ(0.0f, ComputeControlPointMatch(kSceneRect, pMatW.get(), pMatTrue.get()));
}

TEST_F(ControlPointMatchTest, ShiftOfThreeAndFourIsFivePixels)
{
    // Every control point is off by (3, 4): a distance of 5, so is the mean. A sum of
    // squares or of absolute values would give 25 or 7.
    CMatPtr pMatW(CreateWarpFrom(pMatTrue.get(), 3, 4));
    EXPECT_NEAR(5.0f, ComputeControlPointMatch(kSceneRect, pMatW.get(), pMatTrue.get()), 1e-4);
}

// Warps that fix the top-left corner and move the others by known amounts. Each
// value below would differ if any corner other than top-left, bottom-right and
// top-right took part, or if the far corners were taken at x + width - 1.
TEST(ControlPointCornersTest, AveragesTopLeftBottomRightAndTopRight)
{
    const double dSqrt2 = std::sqrt(2.0);
    struct
    {
        const char* szName;
        CvRect rect;
        float vecW[6];
        double dExpected;
        double dTolerance;
    } vecCases[] = {
        // x' = 2x - 100: top-right and bottom-right move 150, bottom-left stays: (0 + 150 + 150) / 3.
        {"stretch x about (100, 50)", kSceneRect, {2, 0, -100, 0, 1, 0}, 100, 0},
        // y' = 2y - 50: bottom-right and bottom-left move 150, top-right stays: (0 + 150 + 0) / 3.
        {"stretch y about (100, 50)", kSceneRect, {1, 0, 0, 0, 2, -50}, 50, 0},
        // Another rectangle (10, 20, 30, 40): (0 + 30 + 30) / 3 and (0 + 40 + 0) / 3.
        {"stretch x about (10, 20)", {10, 20, 30, 40}, {2, 0, -10, 0, 1, 0}, 20, 0},
        {"stretch y about (10, 20)", {10, 20, 30, 40}, {1, 0, 0, 0, 2, -20}, 40.0 / 3, 1e-5},
        // 60 degrees about the top-left corner: a chord equals its radius, so top-right
        // moves 150 and bottom-right 150*sqrt(2): (0 + 150*sqrt(2) + 150) / 3 = 50*(1 + sqrt(2)).
        {"turn about (100, 50)",
         kSceneRect,
         {0.5f, -0.8660254f, 100 - 0.5f * 100 + 0.8660254f * 50, 0.8660254f, 0.5f, 50 - 0.8660254f * 100 - 0.5f * 50},
         50 * (1 + dSqrt2),
         1e-3},
    };
    CMatPtr pMatIdentity(CreateAffine(1, 0, 0, 0, 1, 0));
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        CMatPtr pMatW(CreateWarp(c.vecW[0], c.vecW[1], c.vecW[2], c.vecW[3], c.vecW[4], c.vecW[5]));
        const float fMatch = ComputeControlPointMatch(c.rect, pMatW.get(), pMatIdentity.get());
        if (c.dTolerance == 0)
            EXPECT_EQ((float)c.dExpected, fMatch);  // whole-pixel distances: exact
        else
            EXPECT_NEAR(c.dExpected, fMatch, c.dTolerance);
    }
}

// ---------------------------------------------------------------------------
// DrawWarpedRect and DrawSceneRect

TEST(DrawWarpedRectTest, IdentityWarpDrawsTheRectangleOutlineOneBeyondTheConfMap)
{
    CImagePtr pImgExpected(CreateGray(320, 240, 0));
    DrawReferenceOutline(pImgExpected.get(), 100, 50, 250, 200);
    // The outline reaches column 250 and row 200, one past the last selected pixel.
    ASSERT_EQ(255, Pixel(pImgExpected.get(), 250, 200));
    ASSERT_EQ(0, Pixel(pImgExpected.get(), 249, 199));

    CImagePtr pImgDrawn(CreateGray(320, 240, 0));
    CMatPtr pMatW(CreateWarp(1, 0, 0, 0, 1, 0));
    DrawWarpedRect(kSceneRect, pMatW.get(), pImgDrawn.get());
    EXPECT_EQ(0, CountDifferentPixels(pImgExpected.get(), pImgDrawn.get()));

    CImagePtr pImgScene(CreateGray(320, 240, 0));
    DrawSceneRect(kSceneRect, pImgScene.get());
    EXPECT_EQ(0, CountDifferentPixels(pImgExpected.get(), pImgScene.get()));
}

// Mapped corners are rounded half to even: x.5 goes to the even neighbour, so 100.5
// lands on 100 and 101.5 on 102, 48.5 on 48 and 249.5 on 250.
TEST(DrawWarpedRectTest, TranslatedCornersRoundHalfToEven)
{
    struct
    {
        const char* szName;
        float fTx, fTy;
        int nX0, nY0, nX1, nY1;
    } vecCases[] = {
        {"by 0.5, 0.5", 0.5f, 0.5f, 100, 50, 250, 200},
        {"by 1.5, 1.5", 1.5f, 1.5f, 102, 52, 252, 202},
        {"by 0.5, 1.5", 0.5f, 1.5f, 100, 52, 250, 202},
        {"by -0.5, -1.5", -0.5f, -1.5f, 100, 48, 250, 198},
        {"by 0.4, -0.6", 0.4f, -0.6f, 100, 49, 250, 199},
        // Partly outside the image: only the visible part is drawn.
        {"by -150, -100", -150, -100, -50, -50, 100, 100},
    };
    for (const auto& c : vecCases)
    {
        SCOPED_TRACE(c.szName);
        CImagePtr pImgCase(CreateGray(320, 240, 0));
        CImagePtr pImgReference(CreateGray(320, 240, 0));
        DrawReferenceOutline(pImgReference.get(), c.nX0, c.nY0, c.nX1, c.nY1);
        CMatPtr pMatW(CreateWarp(1, 0, c.fTx, 0, 1, c.fTy));
        DrawWarpedRect(kSceneRect, pMatW.get(), pImgCase.get());
        EXPECT_EQ(0, CountDifferentPixels(pImgReference.get(), pImgCase.get()));
    }
}

// The quarter turn (x, y) -> (y + 40, 280 - x) maps the scene rectangle's corners to
// (90, 180), (90, 30), (240, 30) and (240, 180): again an upright outline. On a
// patterned background only the outline's pixels may change, and only to 255.
TEST(DrawWarpedRectTest, QuarterTurnDrawsTheTurnedOutlineAndLeavesTheRestAlone)
{
    CImagePtr pImgPattern(CreatePattern(320, 240));
    CImagePtr pImgReference(CreatePattern(320, 240));
    DrawReferenceOutline(pImgReference.get(), 90, 30, 240, 180);
    CMatPtr pMatW(CreateWarp(0, 1, 40, -1, 0, 280));
    DrawWarpedRect(kSceneRect, pMatW.get(), pImgPattern.get());
    EXPECT_EQ(0, CountDifferentPixels(pImgReference.get(), pImgPattern.get()));
}

// An oblique outline: its four rounded corners are drawn, and every changed pixel is 255.
TEST(DrawWarpedRectTest, ObliqueOutlineTouchesItsCornersAndDrawsOnly255)
{
    CImagePtr pImgPattern(CreatePattern(320, 240));
    CImagePtr pImgOriginal(CreatePattern(320, 240));
    CMatPtr pMatW(CreateTrueMatrix(cvPoint2D32f(160, 120), 10, -4, 3));
    CMatPtr pMatW3(CreateWarpFrom(pMatW.get(), 0, 0));
    DrawWarpedRect(kSceneRect, pMatW3.get(), pImgPattern.get());

    const int vecCorners[4][2] = {{100, 50}, {250, 50}, {250, 200}, {100, 200}};
    for (const auto& corner : vecCorners)
    {
        const double dX = Elem(pMatW.get(), 0, 0) * (double)corner[0] + Elem(pMatW.get(), 0, 1) * (double)corner[1] +
                          Elem(pMatW.get(), 0, 2);
        const double dY = Elem(pMatW.get(), 1, 0) * (double)corner[0] + Elem(pMatW.get(), 1, 1) * (double)corner[1] +
                          Elem(pMatW.get(), 1, 2);
        EXPECT_EQ(255, Pixel(pImgPattern.get(), cvRound(dX), cvRound(dY))) << corner[0] << "," << corner[1];
    }
    int nChanged = 0;
    int nChangedNot255 = 0;
    for (int nY = 0; nY < 240; nY++)
        for (int nX = 0; nX < 320; nX++)
            if (Pixel(pImgPattern.get(), nX, nY) != Pixel(pImgOriginal.get(), nX, nY))
            {
                nChanged++;
                nChangedNot255 += Pixel(pImgPattern.get(), nX, nY) != 255;
            }
    EXPECT_EQ(0, nChangedNot255);
    // Four one-pixel lines of about 150 pixels each, not a filled area.
    EXPECT_GT(nChanged, 4 * 140);
    EXPECT_LT(nChanged, 4 * 160);
}
}
