// The verdict's sums: the exact sums of I1 against integers, the three sums with I2
// against a plain loop of four lanes, in every tier (the avx2 tier's lanes are a
// vector's), with D left as NaN where a pixel does not count.
#include <cmath>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "MomentSums.h"
#include "TestImages.h"

namespace
{
struct CMomentData
{
    std::vector<unsigned char> vecInside, vecI1;
    std::vector<float> vecD;
};

// About a quarter of the pixels outside, their D NaN; D of the others I1 less a warped
// value with a fraction.
CMomentData RandomMomentData(int n, uint64_t nSeed)
{
    cv::RNG rng(nSeed);
    CMomentData data;
    for (int k = 0; k < n; k++)
    {
        const bool bInside = rng.uniform(0, 4) != 0;
        const unsigned char uI1 = (unsigned char)rng.uniform(0, 256);
        data.vecInside.push_back(bInside ? (unsigned char)rng.uniform(1, 256) : 0);
        data.vecI1.push_back(uI1);
        data.vecD.push_back(bInside ? (float)(uI1 - rng.uniform(0.0, 255.0)) : std::nanf(""));
    }
    return data;
}

TEST(MomentSums, SumInFourLanesOfPixelsAndLeaveOutsidePixelsOut)
{
    for (int n : {1, 3, 4, 5, 8, 13, 1027})
    {
        SCOPED_TRACE("pixels " + std::to_string(n));
        const CMomentData data = RandomMomentData(n, 17 + n);
        int64_t nW = 0, n1 = 0, n11 = 0;
        double ad2[4] = {}, ad22[4] = {}, ad12[4] = {};
        for (int k = 0; k < n; k++)
        {
            if (data.vecInside[k] == 0)
                continue;
            const int nWeight = data.vecInside[k], nI1 = data.vecI1[k];
            nW += nWeight;
            n1 += nWeight * nI1;
            n11 += (int64_t)nWeight * nI1 * nI1;
            const double dWeight = nWeight, dI1 = nI1, dI2 = nI1 - (double)data.vecD[k];
            ad2[k % 4] += dWeight * dI2;
            ad22[k % 4] += dWeight * dI2 * dI2;
            ad12[k % 4] += dWeight * dI1 * dI2;
        }
        const CMoments moments = RangeMoments(data.vecInside.data(), data.vecI1.data(), data.vecD.data(), n);
        EXPECT_EQ((double)nW, moments.dW);
        EXPECT_EQ((double)n1, moments.d1);
        EXPECT_EQ((double)n11, moments.d11);
        EXPECT_TRUE(SameBits((ad2[0] + ad2[1]) + (ad2[2] + ad2[3]), moments.d2)) << moments.d2;
        EXPECT_TRUE(SameBits((ad22[0] + ad22[1]) + (ad22[2] + ad22[3]), moments.d22)) << moments.d22;
        EXPECT_TRUE(SameBits((ad12[0] + ad12[1]) + (ad12[2] + ad12[3]), moments.d12)) << moments.d12;
    }
}
}
