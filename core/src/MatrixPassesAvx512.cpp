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

void MapMatrixPixelsAvx512(const double adW[9], int nCount, const float* pX, const float* pY, float* pMappedX,
                           float* pMappedY)
{
    MapMatrixBlock(adW, nCount, pX, pY, pMappedX, pMappedY);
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
