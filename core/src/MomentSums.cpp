// The verdict's weighted sums (see MomentSums.h).
#include "MomentSums.h"

#include <algorithm>
#include <cstdint>

#include "CpuTier.h"
#include "MomentLanesAvx2.h"

namespace
{
// The sums of I1 alone, dW, d1 and d11, add integers, byte weights times byte values, at
// most 255^3 a pixel: every partial sum of fewer pixels than this is an integer below
// 2^53, exact in double, so that the sum in pixel order is the one in any order.
const int kExactI1SumPixels = (int)(0x1p53 / (255.0 * 255.0 * 255.0));
// The pixels whose products sum in 32 bits.
const int kExactIntRunPixels = 128;
// The lanes of the sums with I2.
const int kMomentLanes = 4;
static_assert(kExactIntRunPixels * 255.0 * 255.0 * 255.0 < 0x1p31, "a run's sums fit in 32 bits");
}

// The sums of I1 alone are exact integers, the ones of CMoments::Add in pixel order, in a
// loop of their own that runs in vector lanes (a weight of 0 adds 0). The three with I2
// are not exact: each sums in four lanes, so that four chains of additions overlap where
// pixel order would make one, and the avx2 tier's lanes are a vector's. A range too long
// for the exact sums takes Add itself, in pixel order.
CMoments RangeMoments(const unsigned char* pInside, const unsigned char* pI1, const float* pD, int n)
{
    CMoments moments;
    if (n >= kExactI1SumPixels)
    {
        for (int k = 0; k < n; k++)
        {
            if (pInside[k] != 0)
                moments.Add(pInside[k], pI1[k], pI1[k] - (double)pD[k]);
        }
        return moments;
    }
    int64_t nW = 0, n1 = 0, n11 = 0;
    for (int kRun = 0; kRun < n; kRun += kExactIntRunPixels)
    {
        const int kEnd = std::min(n, kRun + kExactIntRunPixels);
        int32_t nRunW = 0, nRun1 = 0, nRun11 = 0;
        for (int k = kRun; k < kEnd; k++)
        {
            const int nWeight = pInside[k], nI1 = pI1[k], nWeightI1 = nWeight * nI1;
            nRunW += nWeight;
            nRun1 += nWeightI1;
            nRun11 += nWeightI1 * nI1;
        }
        nW += nRunW;
        n1 += nRun1;
        n11 += nRun11;
    }
    moments.dW = (double)nW;
    moments.d1 = (double)n1;
    moments.d11 = (double)n11;
    // Pixel 4g + l adds to lane l; a pixel outside adds +0 to each, which leaves a
    // lane as it is (a sum from +0 is never -0) and keeps an outside D out of the sums.
    double ad2[kMomentLanes] = {}, ad22[kMomentLanes] = {}, ad12[kMomentLanes] = {};
    const auto fnAdd = [&](int k, int l) {
        const double dWeight = pInside[k], dI1 = pI1[k];
        const double dI2 = pInside[k] != 0 ? pI1[k] - (double)pD[k] : 0.0;
        ad2[l] += dWeight * dI2;
        ad22[l] += dWeight * dI2 * dI2;
        ad12[l] += dWeight * dI1 * dI2;
    };
    int kGroup = 0;
    if (ActiveTier() >= CpuTier::Avx2)
        kGroup = AddMomentLanesAvx2(pInside, pI1, pD, n, ad2, ad22, ad12);
    for (; kGroup + kMomentLanes <= n; kGroup += kMomentLanes)
        for (int l = 0; l < kMomentLanes; l++)
            fnAdd(kGroup + l, l);
    for (int l = 0; kGroup + l < n; l++)
        fnAdd(kGroup + l, l);
    moments.d2 = (ad2[0] + ad2[1]) + (ad2[2] + ad2[3]);
    moments.d22 = (ad22[0] + ad22[1]) + (ad22[2] + ad22[3]);
    moments.d12 = (ad12[0] + ad12[1]) + (ad12[2] + ad12[3]);
    return moments;
}

