// The verdict's lanes of sums for the avx2 tier (see MomentLanesAvx2.h).
#include "MomentLanesAvx2.h"

#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace
{
// Four bytes as doubles.
inline __m256d LoadBytes(const unsigned char* p)
{
    int32_t nBytes;
    std::memcpy(&nBytes, p, sizeof(nBytes));
    return _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(nBytes)));
}
}

int AddMomentLanesAvx2(const unsigned char* pInside, const unsigned char* pI1, const float* pD, int nCount,
                       double ad2[4], double ad22[4], double ad12[4])
{
    __m256d v2 = _mm256_loadu_pd(ad2), v22 = _mm256_loadu_pd(ad22), v12 = _mm256_loadu_pd(ad12);
    int k = 0;
    for (; k + 4 <= nCount; k += 4)
    {
        const __m256d vWeight = LoadBytes(pInside + k), vI1 = LoadBytes(pI1 + k);
        const __m256d vD = _mm256_cvtps_pd(_mm_loadu_ps(pD + k));
        // An outside pixel's I2 is 0, so that its D, whatever it holds, adds +0.
        const __m256d vInside = _mm256_cmp_pd(vWeight, _mm256_setzero_pd(), _CMP_NEQ_OQ);
        const __m256d vI2 = _mm256_and_pd(vInside, _mm256_sub_pd(vI1, vD));
        const __m256d vWeightI2 = _mm256_mul_pd(vWeight, vI2);
        v2 = _mm256_add_pd(v2, vWeightI2);
        v22 = _mm256_add_pd(v22, _mm256_mul_pd(vWeightI2, vI2));
        v12 = _mm256_add_pd(v12, _mm256_mul_pd(_mm256_mul_pd(vWeight, vI1), vI2));
    }
    _mm256_storeu_pd(ad2, v2);
    _mm256_storeu_pd(ad22, v22);
    _mm256_storeu_pd(ad12, v12);
    return k;
}
