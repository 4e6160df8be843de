// The inside marks for the avx2 tier (see InsideMarksAvx2.h).
#include "InsideMarksAvx2.h"

#include <immintrin.h>

namespace
{
const int kLanes = 8;
// Groups whose byte weights sum in the 32-bit lanes: 255 per group each time.
const int kGroupsPerSum = 1 << 20;

__m256 InsideMask(__m256 vecX, __m256 vecY, __m256 vecRight, __m256 vecBottom)
{
    const __m256 vecZero = _mm256_setzero_ps();
    const __m256 vecInX = _mm256_and_ps(_mm256_cmp_ps(vecX, vecZero, _CMP_GE_OQ),
                                        _mm256_cmp_ps(vecX, vecRight, _CMP_LT_OQ));
    const __m256 vecInY = _mm256_and_ps(_mm256_cmp_ps(vecY, vecZero, _CMP_GE_OQ),
                                        _mm256_cmp_ps(vecY, vecBottom, _CMP_LT_OQ));
    return _mm256_and_ps(vecInX, vecInY);
}

// The eight bytes at p in 32-bit lanes, and back: eight lanes of 0 to 255 in the low
// eight bytes.
__m256i Widened(const unsigned char* p)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)p));
}

__m128i Narrowed(__m256i vecValues)
{
    const __m128i vecWords =
        _mm_packus_epi32(_mm256_castsi256_si128(vecValues), _mm256_extracti128_si256(vecValues, 1));
    return _mm_packus_epi16(vecWords, vecWords);
}

int64_t LaneSum(__m256i vecSums)
{
    alignas(32) int anSums[kLanes];
    _mm256_store_si256((__m256i*)anSums, vecSums);
    int64_t nSum = 0;
    for (int nLane = 0; nLane < kLanes; nLane++)
        nSum += anSums[nLane];
    return nSum;
}
}

int MarkInsideAvx2(int nCount, const float* pMappedX, const float* pMappedY, const unsigned char* pW,
                   float fRight, float fBottom, unsigned char* pStepW, int64_t* pnInside)
{
    const __m256 vecRight = _mm256_set1_ps(fRight), vecBottom = _mm256_set1_ps(fBottom);
    int k = 0;
    while (k + kLanes <= nCount)
    {
        __m256i vecSums = _mm256_setzero_si256();
        for (int nGroup = 0; nGroup < kGroupsPerSum && k + kLanes <= nCount; nGroup++, k += kLanes)
        {
            const __m256 vecMask =
                InsideMask(_mm256_loadu_ps(pMappedX + k), _mm256_loadu_ps(pMappedY + k), vecRight, vecBottom);
            // The weight or 0, as the portable select gives, in 32-bit lanes.
            const __m256i vecStepW = _mm256_and_si256(_mm256_castps_si256(vecMask), Widened(pW + k));
            _mm_storel_epi64((__m128i*)(pStepW + k), Narrowed(vecStepW));
            vecSums = _mm256_add_epi32(vecSums, vecStepW);
        }
        *pnInside += LaneSum(vecSums);
    }
    return k;
}
