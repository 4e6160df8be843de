// The built-in matrix models' passes for the avx512 tier (see MatrixPassesAvx512.h).
#include "MatrixPassesAvx512.h"

#include <immintrin.h>

// GCC 12 takes the self-initialised _mm512_undefined_* values inside its own intrinsics
// for uninitialised ones.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "MatrixMapKernel.h"

namespace
{
const int kMaxParams = 8;
const int kLanes = 8;
// Up to 36 pairs of 8 parameters, in vectors of 8 lanes.
const int kMaxPairVectors = (kMaxParams * (kMaxParams + 1) / 2 + kLanes - 1) / kLanes;
}

namespace
{
// a * x + b * y + c, in MapPixel's order of operations.
inline __m512d Affine(double dA, double dB, double dC, __m512d vX, __m512d vY)
{
    return _mm512_add_pd(_mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(dA), vX), _mm512_mul_pd(_mm512_set1_pd(dB), vY)),
                         _mm512_set1_pd(dC));
}

// The finite lanes of a float vector: |f| < infinity, false for a NaN.
inline __mmask8 Finite(__m256 v)
{
    const __m256 vAbs = _mm256_andnot_ps(_mm256_set1_ps(-0.0f), v);
    return (__mmask8)_mm256_cmp_ps_mask(vAbs, _mm256_set1_ps(__builtin_inff()), _CMP_LT_OQ);
}

// MapWithMatrix of MatrixMapKernel.h for eight pixels.
template <bool BPerspective>
void MapEight(const double adW[9], const float* pX, const float* pY, float* pMappedX, float* pMappedY)
{
    const __m512d vX = _mm512_cvtps_pd(_mm256_loadu_ps(pX));
    const __m512d vY = _mm512_cvtps_pd(_mm256_loadu_ps(pY));
    __m512d vMappedX = Affine(adW[0], adW[1], adW[2], vX, vY);
    __m512d vMappedY = Affine(adW[3], adW[4], adW[5], vX, vY);
    __mmask8 mMapped = 0xff;
    if (BPerspective)
    {
        const __m512d vDen = Affine(adW[6], adW[7], adW[8], vX, vY);
        vMappedX = _mm512_div_pd(vMappedX, vDen);
        vMappedY = _mm512_div_pd(vMappedY, vDen);
        mMapped = _mm512_cmp_pd_mask(vDen, _mm512_setzero_pd(), _CMP_GT_OQ);
    }
    const __m256 vFloatX = _mm512_cvtpd_ps(vMappedX), vFloatY = _mm512_cvtpd_ps(vMappedY);
    mMapped &= Finite(vFloatX) & Finite(vFloatY);
    const __m256 vNan = _mm256_set1_ps(__builtin_nanf(""));
    _mm256_storeu_ps(pMappedX, _mm256_mask_blend_ps(mMapped, vNan, vFloatX));
    _mm256_storeu_ps(pMappedY, _mm256_mask_blend_ps(mMapped, vNan, vFloatY));
}

template <bool BPerspective>
void MapInEights(const double adW[9], int nCount, const float* pX, const float* pY, float* pMappedX,
                 float* pMappedY)
{
    int k = 0;
    for (; k + kLanes <= nCount; k += kLanes)
        MapEight<BPerspective>(adW, pX + k, pY + k, pMappedX + k, pMappedY + k);
    MapWithMatrix<BPerspective>(adW, nCount - k, pX + k, pY + k, pMappedX + k, pMappedY + k);
}
}

void MapMatrixPixelsAvx512(const double adW[9], int nCount, const float* pX, const float* pY, float* pMappedX,
                           float* pMappedY)
{
    // As MapMatrixBlock chooses: packed positions are finite.
    if (adW[6] == 0 && adW[7] == 0 && adW[8] == 1)
        return MapInEights<false>(adW, nCount, pX, pY, pMappedX, pMappedY);
    MapInEights<true>(adW, nCount, pX, pY, pMappedX, pMappedY);
}

void AccumulateHessianAvx512(const float* pSD, const float* pW, int nCount, int nDone, int nParams, float* pH)
{
    // The pairs (i, j), i <= j, lane by lane; the lanes past the last pair repeat (0, 0)
    // and are dropped.
    alignas(64) long long anI[kMaxPairVectors * kLanes] = {};
    alignas(64) long long anJ[kMaxPairVectors * kLanes] = {};
    int nPairs = 0;
    for (int j = 0; j < nParams; j++)
        for (int i = 0; i <= j; i++, nPairs++)
            anI[nPairs] = i, anJ[nPairs] = j;
    const int nVectors = (nPairs + kLanes - 1) / kLanes;
    __m512i aI[kMaxPairVectors], aJ[kMaxPairVectors];
    __m512d aH[kMaxPairVectors];
    for (int v = 0; v < kMaxPairVectors; v++)
    {
        aI[v] = _mm512_load_si512(anI + v * kLanes);
        aJ[v] = _mm512_load_si512(anJ + v * kLanes);
        aH[v] = _mm512_setzero_pd();
    }
    for (int k = 0; k < nDone; k++)
    {
        alignas(32) float afSD[kMaxParams] = {};
        for (int i = 0; i < nParams; i++)
            afSD[i] = pSD[(size_t)i * nCount + k];
        const __m512d vSD = _mm512_cvtps_pd(_mm256_load_ps(afSD));
        const __m512d vW = _mm512_set1_pd((double)pW[k]);
        for (int v = 0; v < nVectors; v++)
        {
            const __m512d vTerm = _mm512_mul_pd(_mm512_mul_pd(_mm512_permutexvar_pd(aI[v], vSD), vW),
                                                _mm512_permutexvar_pd(aJ[v], vSD));
            // The sum is held in double but rounded to float after each update.
            aH[v] = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_add_pd(aH[v], vTerm)));
        }
    }
    alignas(64) double adH[kMaxPairVectors * kLanes];
    for (int v = 0; v < nVectors; v++)
        _mm512_store_pd(adH + v * kLanes, aH[v]);
    for (int p = 0; p < nPairs; p++)
        pH[anI[p] * nParams + anJ[p]] = (float)adH[p];
}
