// ConfMap's weighted centre against the quotients of cv::moments, to the bit.
#include <ostream>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "WeightedCentre.h"

namespace
{
struct SCentreCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    // Weights drawn uniformly from [nLow, 256) with a fixed seed, those below nZeroBelow
    // set to 0; a band of zeros on the left and at the top when bBorders.
    int nLow;
    int nZeroBelow;
    bool bBorders;
};

void PrintTo(const SCentreCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

cv::Mat MakeWeights(const SCentreCase& tc)
{
    cv::Mat matWeights(tc.nHeight, tc.nWidth, CV_8UC1);
    cv::RNG rng(0x5eed);
    rng.fill(matWeights, cv::RNG::UNIFORM, tc.nLow, 256);
    matWeights.setTo(0, matWeights < tc.nZeroBelow);
    if (tc.bBorders)
    {
        matWeights.colRange(0, tc.nWidth / 3).setTo(0);
        matWeights.rowRange(0, tc.nHeight / 4).setTo(0);
    }
    return matWeights;
}

class WeightedCentreTest : public testing::TestWithParam<SCentreCase>
{
};

TEST_P(WeightedCentreTest, IsTheQuotientOfTheMomentsToTheBit)
{
    const cv::Mat matWeights = MakeWeights(GetParam());
    const cv::Moments moments = cv::moments(matWeights);
    IplImage imgWeights = cvIplImage(matWeights);
    const CvPoint2D32f ptCentre = regcore::detail::WeightedCentre(&imgWeights);
    if (moments.m00 <= 0)
    {
        EXPECT_EQ(0.0f, ptCentre.x);
        EXPECT_EQ(0.0f, ptCentre.y);
        return;
    }
    EXPECT_EQ((float)(moments.m10 / moments.m00), ptCentre.x);
    EXPECT_EQ((float)(moments.m01 / moments.m00), ptCentre.y);
}

// Sizes across OpenCV's tiles of 32 and its vector widths, full and sparse weights, an
// image whose sums pass 2^32, and maps without weight.
const SCentreCase kCases[] = {
    {"OnePixel", 1, 1, 255, 0, false},
    {"OneRow", 97, 1, 0, 0, false},
    {"OneColumn", 1, 83, 0, 0, false},
    {"OddSizes", 45, 37, 0, 0, false},
    {"SparseWithBorders", 333, 211, 0, 200, true},
    {"FullWeights", 640, 360, 255, 0, false},
    {"SumsAbove32Bits", 3840, 2160, 128, 0, true},
    {"NoWeight", 50, 40, 0, 256, false},
};

INSTANTIATE_TEST_SUITE_P(Maps, WeightedCentreTest, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<SCentreCase>& param) { return std::string(param.param.szName); });
}
