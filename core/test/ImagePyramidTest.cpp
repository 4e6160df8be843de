// The pyramid of coarse-to-fine registration: OpenCV's reduction of I1 and I2, the
// minimum rule of ConfMap, and buffers that live across builds of one size.
#include <algorithm>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "HalfReduction.h"
#include "ImagePyramid.h"
#include "TestImages.h"

namespace
{
// The smallest weight of the 5 x 5 pixels around (2x, 2y) that lie inside the image.
unsigned char FootprintMinimum(IplImage* pImgConfMap, int x, int y)
{
    unsigned char uMin = 255;
    for (int v = 2 * y - 2; v <= 2 * y + 2; v++)
        for (int u = 2 * x - 2; u <= 2 * x + 2; u++)
            if (u >= 0 && v >= 0 && u < pImgConfMap->width && v < pImgConfMap->height)
                uMin = std::min(uMin, Pixel8U(pImgConfMap, u, v));
    return uMin;
}

testing::AssertionResult IsReducedConfMap(IplImage* pImgConfMap, IplImage* pImgReduced)
{
    const CvSize size = CImagePyramid::ReducedSize(cvGetSize(pImgConfMap));
    if (pImgReduced->width != size.width || pImgReduced->height != size.height)
        return testing::AssertionFailure() << "size " << pImgReduced->width << " x " << pImgReduced->height;
    for (int x = 0; x < size.width; x++)
        for (int y = 0; y < size.height; y++)
            if (Pixel8U(pImgReduced, x, y) != FootprintMinimum(pImgConfMap, x, y))
                return testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is "
                                                   << (int)Pixel8U(pImgReduced, x, y) << ", not "
                                                   << (int)FootprintMinimum(pImgConfMap, x, y);
    return testing::AssertionSuccess();
}

testing::AssertionResult SameBytes(const cv::Mat& matExpected, const IplImage* pImgActual)
{
    const cv::Mat matActual = cv::cvarrToMat(pImgActual);
    if (matExpected.size() != matActual.size())
        return testing::AssertionFailure() << "size " << matActual.cols << " x " << matActual.rows;
    if (cv::countNonZero(matExpected != matActual) != 0)
        return testing::AssertionFailure() << "pixels differ";
    return testing::AssertionSuccess();
}

struct SConfMapCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    // A region of 255 with holes of lower weights, or uniformly random weights.
    bool bRandom;
};

void PrintTo(const SConfMapCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

IplImage* CreateCaseConfMap(const SConfMapCase& tc)
{
    if (tc.bRandom)
        return CreateRandomGray(tc.nWidth, tc.nHeight, 0, 255, 7);
    IplImage* pImg = CreateConfMap(tc.nWidth, tc.nHeight, cvRect(3, 2, tc.nWidth - 6, tc.nHeight - 5), 255);
    Pixel8U(pImg, tc.nWidth / 2, tc.nHeight / 2) = 0;
    Pixel8U(pImg, 5, tc.nHeight - 4) = 90;
    return pImg;
}

class ReduceConfMapTest : public testing::TestWithParam<SConfMapCase>
{
};

TEST_P(ReduceConfMapTest, EachPixelIsTheSmallestWeightOfItsFootprint)
{
    const SConfMapCase& tc = GetParam();
    CImageHolder pImgConfMap(CreateCaseConfMap(tc));
    CImageHolder pImgEroded(CreateGray(tc.nWidth, tc.nHeight, 0));
    const CvSize size = CImagePyramid::ReducedSize(cvSize(tc.nWidth, tc.nHeight));
    CImageHolder pImgReduced(CreateGray(size.width, size.height, 1));
    ReduceConfMap(pImgConfMap, pImgEroded, pImgReduced);
    EXPECT_TRUE(IsReducedConfMap(pImgConfMap, pImgReduced));
}

INSTANTIATE_TEST_SUITE_P(Cases, ReduceConfMapTest,
                         testing::Values(SConfMapCase{"region with holes even size", 24, 18, false},
                                         SConfMapCase{"region with holes odd size", 25, 19, false},
                                         SConfMapCase{"random weights even size", 16, 12, true},
                                         SConfMapCase{"random weights odd size", 17, 13, true}),
                         CCaseName());

// The reduction on the calling thread against cvPyrDown: every size up to 21 x 21 (each
// parity of both sides, the reflected borders of one- and two-pixel sides), a template's
// size, and the largest image reduced on the calling thread.
TEST(ReduceByHalfTest, GivesTheBytesOfCvPyrDown)
{
    std::vector<CvSize> vecSizes = {cvSize(200, 200), cvSize(216, 216), cvSize(512, 512)};
    for (int nWidth = 1; nWidth <= 21; nWidth++)
        for (int nHeight = 1; nHeight <= 21; nHeight++)
            vecSizes.push_back(cvSize(nWidth, nHeight));
    for (const CvSize& size : vecSizes)
    {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        CImageHolder pImgSrc(CreateRandomGray(size.width, size.height, 0, 255, size.width * 31 + size.height));
        const CvSize reduced = CImagePyramid::ReducedSize(size);
        CImageHolder pImgReduced(CreateGray(reduced.width, reduced.height, 1));
        ReduceByHalf(pImgSrc, pImgReduced);
        cv::Mat matExpected;
        cv::pyrDown(cv::cvarrToMat(pImgSrc), matExpected);
        EXPECT_TRUE(SameBytes(matExpected, pImgReduced));
    }
}

class ImagePyramidTest : public testing::Test
{
protected:
    static const int kWidth = 45;
    static const int kHeight = 34;
    CImageHolder pImgI1{CreateTexturedScene(kWidth, kHeight)};
    CImageHolder pImgI2{CreateRandomGray(kWidth, kHeight, 0, 255, 3)};
    CImageHolder pImgConfMap{CreateConfMap(kWidth, kHeight, cvRect(4, 3, 30, 25), 200)};
};

TEST_F(ImagePyramidTest, BuildsEachLevelFromTheOneAbove)
{
    CImagePyramid pyramid;
    pyramid.Build(pImgI1, pImgConfMap, pImgI2, 4);
    ASSERT_EQ(4, pyramid.LevelCount());
    EXPECT_EQ((const IplImage*)pImgI1, pyramid.I1(0));
    EXPECT_EQ((const IplImage*)pImgI2, pyramid.I2(0));
    EXPECT_EQ((const IplImage*)pImgConfMap, pyramid.ConfMap(0));
    const int anWidths[] = {45, 23, 12, 6};
    const int anHeights[] = {34, 17, 9, 5};
    for (int k = 1; k < 4; k++)
    {
        SCOPED_TRACE(k);
        cv::Mat matI1, matI2;
        cv::pyrDown(cv::cvarrToMat(pyramid.I1(k - 1)), matI1);
        cv::pyrDown(cv::cvarrToMat(pyramid.I2(k - 1)), matI2);
        EXPECT_TRUE(SameBytes(matI1, pyramid.I1(k)));
        EXPECT_TRUE(SameBytes(matI2, pyramid.I2(k)));
        EXPECT_TRUE(IsReducedConfMap(const_cast<IplImage*>(pyramid.ConfMap(k - 1)),
                                     const_cast<IplImage*>(pyramid.ConfMap(k))));
        EXPECT_EQ(anWidths[k], pyramid.I1(k)->width);
        EXPECT_EQ(anHeights[k], pyramid.I1(k)->height);
    }
}

TEST_F(ImagePyramidTest, KeepsItsBuffersAcrossBuildsOfOneSize)
{
    CImagePyramid pyramid;
    pyramid.Build(pImgI1, pImgConfMap, pImgI2, 3);
    const IplImage* apBefore[] = {pyramid.I1(1), pyramid.I2(1), pyramid.ConfMap(1), pyramid.I1(2)};
    // A shallower build in between leaves the deeper level's buffers for the next one.
    pyramid.Build(pImgI1, pImgConfMap, pImgI2, 2);
    EXPECT_EQ(2, pyramid.LevelCount());
    pyramid.Build(pImgI1, pImgConfMap, pImgI2, 3);
    const IplImage* apAfter[] = {pyramid.I1(1), pyramid.I2(1), pyramid.ConfMap(1), pyramid.I1(2)};
    for (int i = 0; i < 4; i++)
        EXPECT_EQ(apBefore[i], apAfter[i]) << i;

    CImageHolder pImgSmallI1(CreateTexturedScene(20, 16));
    CImageHolder pImgSmallI2(CreateTexturedScene(20, 16));
    CImageHolder pImgSmallConfMap(CreateGray(20, 16, 255));
    pyramid.Build(pImgSmallI1, pImgSmallConfMap, pImgSmallI2, 3);
    EXPECT_EQ(10, pyramid.I1(1)->width);
    EXPECT_EQ(5, pyramid.ConfMap(2)->width);
    EXPECT_EQ(4, pyramid.I2(2)->height);
}
// The level count's choice reduces ConfMap alone, deeper than the pyramid it chooses;
// completing that pyramid gives the levels of a build of the chosen count.
TEST_F(ImagePyramidTest, CompletesThePyramidThatTheChoiceOfItsCountBegan)
{
    CImagePyramid pyramid;
    pyramid.Start(pImgI1, pImgConfMap, pImgI2);
    const IplImage* pImgCoarsest = pyramid.ReduceConfMapTo(3);
    EXPECT_EQ(1, pyramid.LevelCount());
    pyramid.Complete(2);
    ASSERT_EQ(2, pyramid.LevelCount());
    EXPECT_EQ(pImgCoarsest, pyramid.ConfMap(3));

    CImagePyramid built;
    built.Build(pImgI1, pImgConfMap, pImgI2, 2);
    EXPECT_TRUE(SameBytes(cv::cvarrToMat(built.I1(1)), pyramid.I1(1)));
    EXPECT_TRUE(SameBytes(cv::cvarrToMat(built.I2(1)), pyramid.I2(1)));
    EXPECT_TRUE(SameBytes(cv::cvarrToMat(built.ConfMap(1)), pyramid.ConfMap(1)));
    EXPECT_TRUE(IsReducedConfMap(const_cast<IplImage*>(pyramid.ConfMap(2)), const_cast<IplImage*>(pImgCoarsest)));
}
// A pyramid keeps the levels of an image whose bytes are those of its last Start; an
// image changed in place, behind the same pointer, has its levels made again. Each case
// changes one of the three images between two builds, the second of which must give what
// a fresh pyramid of the changed images gives.
TEST_F(ImagePyramidTest, RemakesTheLevelsOfAnImageChangedInPlace)
{
    struct Case
    {
        const char* szImage;
        IplImage* pImgChanged;
    };
    const Case aCases[] = {{"I1", pImgI1}, {"I2", pImgI2}, {"ConfMap", pImgConfMap}};
    for (const Case& tc : aCases)
    {
        SCOPED_TRACE(tc.szImage);
        CImagePyramid pyramid;
        pyramid.Build(pImgI1, pImgConfMap, pImgI2, 3);
        // Asked before the change, so that the pyramid holds what it found of the old ConfMap.
        pyramid.ConfMapPixels(2);
        pyramid.WeightedCentre(1);
        // A block that every level sees: the reduction of a single pixel could round away.
        cv::Mat matChanged = cv::cvarrToMat(tc.pImgChanged);
        matChanged(cv::Rect(8, 6, 12, 10)).setTo(tc.pImgChanged == pImgConfMap ? 0 : 17);
        pyramid.Build(pImgI1, pImgConfMap, pImgI2, 3);

        CImagePyramid fresh;
        fresh.Build(pImgI1, pImgConfMap, pImgI2, 3);
        for (int k = 1; k < 3; k++)
        {
            SCOPED_TRACE(k);
            EXPECT_TRUE(SameBytes(cv::cvarrToMat(fresh.I1(k)), pyramid.I1(k)));
            EXPECT_TRUE(SameBytes(cv::cvarrToMat(fresh.I2(k)), pyramid.I2(k)));
            EXPECT_TRUE(SameBytes(cv::cvarrToMat(fresh.ConfMap(k)), pyramid.ConfMap(k)));
            EXPECT_EQ(fresh.ConfMapPixels(k), pyramid.ConfMapPixels(k));
            EXPECT_EQ(fresh.WeightedCentre(k).x, pyramid.WeightedCentre(k).x);
            EXPECT_EQ(fresh.WeightedCentre(k).y, pyramid.WeightedCentre(k).y);
        }
    }
}
}
