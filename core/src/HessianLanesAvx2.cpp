// The built-in matrix models' Hessian lanes for the avx2 tier (see HessianLanesAvx2.h).
#include "HessianLanesAvx2.h"

#include <cstring>
#include <immintrin.h>

#include "PixelLanes.h"

namespace
{
// Lanes 0 to 3 and 4 to 7 of the eight, as doubles.
struct CLanePair
{
    __m256d vLow;
    __m256d vHigh;
};

inline CLanePair LoadLanes(const float* p)
{
    const __m256 v = _mm256_loadu_ps(p);
    return {_mm256_cvtps_pd(_mm256_castps256_ps128(v)), _mm256_cvtps_pd(_mm256_extractf128_ps(v, 1))};
}

inline CLanePair LoadWeights(const unsigned char* p)
{
    const __m256i vW = _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)p));
    return {_mm256_cvtepi32_pd(_mm256_castsi256_si128(vW)), _mm256_cvtepi32_pd(_mm256_extracti128_si256(vW, 1))};
}

// AddHessianTerm in four lanes: the sum in double, rounded to float after the update.
inline __m256d AddTerms(__m256d vH, __m256d vWSDi, __m256d vSDj)
{
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(vH, _mm256_mul_pd(vWSDi, vSDj))));
}

template <int NParams>
class CHessianLanes
{
public:
    CHessianLanes()
    {
        for (int p = 0; p < kPairs; p++)
            aH[p] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
    }

    // Eight pixels, SD_i of lane l at pSD[i * nStride + l].
    void Add(const float* pSD, size_t nStride, const unsigned char* pW)
    {
        const CLanePair w = LoadWeights(pW);
        CLanePair aSD[NParams], aWSD[NParams];
        for (int i = 0; i < NParams; i++)
        {
            aSD[i] = LoadLanes(pSD + i * nStride);
            aWSD[i] = {_mm256_mul_pd(aSD[i].vLow, w.vLow), _mm256_mul_pd(aSD[i].vHigh, w.vHigh)};
        }
        int p = 0;
        for (int j = 0; j < NParams; j++)
        {
            for (int i = 0; i <= j; i++, p++)
            {
                aH[p].vLow = AddTerms(aH[p].vLow, aWSD[i].vLow, aSD[j].vLow);
                aH[p].vHigh = AddTerms(aH[p].vHigh, aWSD[i].vHigh, aSD[j].vHigh);
            }
        }
    }

    // The eight lanes of each pair, pair p at pLanes + p * nPairStride.
    void Store(float* pLanes, int nPairStride) const
    {
        for (int p = 0; p < kPairs; p++)
        {
            _mm_storeu_ps(pLanes + p * nPairStride, _mm256_cvtpd_ps(aH[p].vLow));
            _mm_storeu_ps(pLanes + p * nPairStride + 4, _mm256_cvtpd_ps(aH[p].vHigh));
        }
    }

    static constexpr int kPairs = NParams * (NParams + 1) / 2;

private:
    CLanePair aH[kPairs];
};

// The lanes of PixelLanes.h as two sets of eight, the groups of eight pixels taking
// turns. A short last group is copied beside zeros, whose terms add +0 and leave the
// lanes' sums as they are.
template <int NParams>
void SumHessianLanes(const float* pSD, const unsigned char* pW, size_t nStride, int nDone, float* pH)
{
    const int kGroup = kPixelLanes / 2;
    CHessianLanes<NParams> aHalves[2];
    int k = 0;
    for (; k + kPixelLanes <= nDone; k += kPixelLanes)
    {
        aHalves[0].Add(pSD + k, nStride, pW + k);
        aHalves[1].Add(pSD + k + kGroup, nStride, pW + k + kGroup);
    }
    if (k + kGroup <= nDone)
    {
        aHalves[0].Add(pSD + k, nStride, pW + k);
        k += kGroup;
    }
    if (k < nDone)
    {
        const size_t nLeft = (size_t)(nDone - k);
        float afSD[NParams * kGroup] = {};
        unsigned char auW[kGroup] = {};
        for (int i = 0; i < NParams; i++)
            std::memcpy(afSD + i * kGroup, pSD + i * nStride + k, nLeft * sizeof(float));
        std::memcpy(auW, pW + k, nLeft);
        aHalves[(k / kGroup) % 2].Add(afSD, kGroup, auW);
    }
    constexpr int kPairs = CHessianLanes<NParams>::kPairs;
    float afLanes[kPairs * kPixelLanes];
    aHalves[0].Store(afLanes, kPixelLanes);
    aHalves[1].Store(afLanes + kGroup, kPixelLanes);
    int p = 0;
    for (int j = 0; j < NParams; j++)
        for (int i = 0; i <= j; i++, p++)
            pH[i * NParams + j] = CombineLanes(afLanes + p * kPixelLanes);
}
}

bool AccumulateHessianLanesAvx2(const float* pSD, const unsigned char* pW, int nStride, int nDone, int nParams,
                                float* pH)
{
    switch (nParams)
    {
    case 2:
        SumHessianLanes<2>(pSD, pW, (size_t)nStride, nDone, pH);
        return true;
    case 4:
        SumHessianLanes<4>(pSD, pW, (size_t)nStride, nDone, pH);
        return true;
    case 6:
        SumHessianLanes<6>(pSD, pW, (size_t)nStride, nDone, pH);
        return true;
    case 8:
        SumHessianLanes<8>(pSD, pW, (size_t)nStride, nDone, pH);
        return true;
    default:
        return false;
    }
}
