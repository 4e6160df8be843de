// The built-in matrix models' passes for the avx512 tier (see MatrixPassesAvx512.h).
#include "MatrixPassesAvx512.h"

#include <cstdint>
#include <immintrin.h>

// GCC 12 takes the self-initialised _mm512_undefined_* values inside its own intrinsics
// for uninitialised ones.
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"

#include "PixelLanes.h"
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

namespace
{
// Eight pixels' gradients and the Jacobian's rows of one parameter: J0 * gx + J1 * gy in
// double, stored as float, SteepestDescentValue (PixelExpressions.h) in lanes.
struct CGradientLanes
{
    __m512d vGx, vGy;
    __m256 SD(__m256 vJ0, __m256 vJ1) const
    {
        return _mm512_cvtpd_ps(
            _mm512_add_pd(_mm512_mul_pd(_mm512_cvtps_pd(vJ0), vGx), _mm512_mul_pd(_mm512_cvtps_pd(vJ1), vGy)));
    }
};

inline __m512d Negated(__m512d v)
{
    return _mm512_castsi512_pd(_mm512_xor_si512(_mm512_castpd_si512(v), _mm512_set1_epi64(INT64_MIN)));
}
}

int FillMatrixSteepestDescentAvx512(MotionKind kind, double dUnit, const float* pX, const float* pY,
                                    const float* pGx, const float* pGy, int nCount, int nStride, float* pSD)
{
    const __m256 vOne = _mm256_set1_ps(1.0f), vZero = _mm256_setzero_ps();
    const __m512d vUnit = _mm512_set1_pd(dUnit);
    const size_t nPlane = (size_t)nStride;
    int k = 0;
    for (; k + kLanes <= nCount; k += kLanes)
    {
        const CGradientLanes g = {_mm512_cvtps_pd(_mm256_loadu_ps(pGx + k)), _mm512_cvtps_pd(_mm256_loadu_ps(pGy + k))};
        // The position in units of the unit length, as the models' GetJacobian divides it.
        const __m512d vX = _mm512_div_pd(_mm512_cvtps_pd(_mm256_loadu_ps(pX + k)), vUnit);
        const __m512d vY = _mm512_div_pd(_mm512_cvtps_pd(_mm256_loadu_ps(pY + k)), vUnit);
        const __m256 fX = _mm512_cvtpd_ps(vX), fY = _mm512_cvtpd_ps(vY);
        __m256 avSD[kMaxParams];
        int nParams = 0;
        if (kind == MotionKind::Translation)
        {
            avSD[nParams++] = g.SD(vOne, vZero);
            avSD[nParams++] = g.SD(vZero, vOne);
        }
        else if (kind == MotionKind::Similarity)
        {
            const __m256 fMinusY = _mm256_xor_ps(fY, _mm256_set1_ps(-0.0f));
            avSD[nParams++] = g.SD(fX, fY);
            avSD[nParams++] = g.SD(fMinusY, fX);
            avSD[nParams++] = g.SD(vOne, vZero);
            avSD[nParams++] = g.SD(vZero, vOne);
        }
        else
        {
            avSD[nParams++] = g.SD(fX, vZero);
            avSD[nParams++] = g.SD(fY, vZero);
            avSD[nParams++] = g.SD(vOne, vZero);
            avSD[nParams++] = g.SD(vZero, fX);
            avSD[nParams++] = g.SD(vZero, fY);
            avSD[nParams++] = g.SD(vZero, vOne);
        }
        if (kind == MotionKind::Homography)
        {
            const __m256 fXX = _mm512_cvtpd_ps(_mm512_mul_pd(Negated(vX), vX));
            const __m256 fXY = _mm512_cvtpd_ps(_mm512_mul_pd(Negated(vX), vY));
            const __m256 fYY = _mm512_cvtpd_ps(_mm512_mul_pd(Negated(vY), vY));
            avSD[nParams++] = g.SD(fXX, fXY);
            avSD[nParams++] = g.SD(fXY, fYY);
        }
        for (int i = 0; i < nParams; i++)
            _mm256_storeu_ps(pSD + i * nPlane + k, avSD[i]);
    }
    return k;
}

namespace
{
// The Hessian's pair vectors over the first nDone pixels into adH, for a count of
// vectors known at compile time, so that the sums stay in registers: held in memory,
// each update would add a store and a load to its chain.
template <int NVectors>
void SumPairVectors(const float* pSD, const unsigned char* pW, int nCount, int nDone, int nParams, const long long* pI,
                    const long long* pJ, double* adH)
{
    __m512i aI[NVectors], aJ[NVectors];
    __m512d aH[NVectors];
    for (int v = 0; v < NVectors; v++)
    {
        aI[v] = _mm512_load_si512(pI + v * kLanes);
        aJ[v] = _mm512_load_si512(pJ + v * kLanes);
        aH[v] = _mm512_setzero_pd();
    }
    // A pixel's values are gathered from the images straight into a vector: assembled on
    // the stack, the wide load would wait for the small stores to retire, behind the
    // chains of the pixels before, and the pixels would no longer overlap.
    const __m512i vPlanes =
        _mm512_mullox_epi64(_mm512_setr_epi64(0, 1, 2, 3, 4, 5, 6, 7), _mm512_set1_epi64((long long)nCount));
    const __mmask8 mParams = (__mmask8)((1u << nParams) - 1);
    for (int k = 0; k < nDone; k++)
    {
        const __m512d vSD =
            _mm512_cvtps_pd(_mm512_mask_i64gather_ps(_mm256_setzero_ps(), mParams, vPlanes, pSD + k, sizeof(float)));
        // SD_i * w for every i at once: the same products as lane by lane.
        const __m512d vWSD = _mm512_mul_pd(vSD, _mm512_set1_pd((double)pW[k]));
        for (int v = 0; v < NVectors; v++)
        {
            const __m512d vTerm =
                _mm512_mul_pd(_mm512_permutexvar_pd(aI[v], vWSD), _mm512_permutexvar_pd(aJ[v], vSD));
            // The sum is held in double but rounded to float after each update.
            aH[v] = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_add_pd(aH[v], vTerm)));
        }
    }
    for (int v = 0; v < NVectors; v++)
        _mm512_store_pd(adH + v * kLanes, aH[v]);
}
}

void AccumulateHessianAvx512(const float* pSD, const unsigned char* pW, int nCount, int nDone, int nParams, float* pH)
{
    // The pairs (i, j), i <= j, lane by lane; the lanes past the last pair repeat (0, 0)
    // and are dropped.
    alignas(64) long long anI[kMaxPairVectors * kLanes] = {};
    alignas(64) long long anJ[kMaxPairVectors * kLanes] = {};
    int nPairs = 0;
    for (int j = 0; j < nParams; j++)
        for (int i = 0; i <= j; i++, nPairs++)
            anI[nPairs] = i, anJ[nPairs] = j;
    alignas(64) double adH[kMaxPairVectors * kLanes];
    switch ((nPairs + kLanes - 1) / kLanes)
    {
    case 1:
        SumPairVectors<1>(pSD, pW, nCount, nDone, nParams, anI, anJ, adH);
        break;
    case 2:
        SumPairVectors<2>(pSD, pW, nCount, nDone, nParams, anI, anJ, adH);
        break;
    case 3:
        SumPairVectors<3>(pSD, pW, nCount, nDone, nParams, anI, anJ, adH);
        break;
    case 4:
        SumPairVectors<4>(pSD, pW, nCount, nDone, nParams, anI, anJ, adH);
        break;
    default:
        SumPairVectors<kMaxPairVectors>(pSD, pW, nCount, nDone, nParams, anI, anJ, adH);
    }
    for (int p = 0; p < nPairs; p++)
        pH[anI[p] * nParams + anJ[p]] = (float)adH[p];
}

namespace
{
// The lanes of PixelLanes.h in two vectors: pixel k + l of a group of eight in lane l of
// the group's half, the groups taking turns. A short last group loads zeros, whose terms
// add +0 and leave the lanes' sums as they are.
template <int NParams>
class CHessianLanes
{
public:
    CHessianLanes()
    {
        for (int p = 0; p < kPairs; p++)
            aH[p][0] = aH[p][1] = _mm512_setzero_pd();
    }

    void Add(int nHalf, const float* pSD, const unsigned char* pW, int nStride, int k, int nDone)
    {
        const int nLeft = nDone - k;
        const __mmask8 m = nLeft >= kLanes ? (__mmask8)0xff : (__mmask8)((1u << nLeft) - 1);
        const __m512d vW = _mm512_cvtepi32_pd(_mm256_cvtepu8_epi32(_mm_maskz_loadu_epi8(m, pW + k)));
        __m512d aSD[NParams], aWSD[NParams];
        for (int i = 0; i < NParams; i++)
        {
            aSD[i] = _mm512_cvtps_pd(_mm256_maskz_loadu_ps(m, pSD + (size_t)i * nStride + k));
            aWSD[i] = _mm512_mul_pd(aSD[i], vW);
        }
        int p = 0;
        for (int j = 0; j < NParams; j++)
        {
            for (int i = 0; i <= j; i++, p++)
            {
                // AddHessianTerm: the sum in double, rounded to float after each update.
                const __m512d vTerm = _mm512_mul_pd(aWSD[i], aSD[j]);
                aH[p][nHalf] = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_add_pd(aH[p][nHalf], vTerm)));
            }
        }
    }

    void Store(float* pH) const
    {
        int p = 0;
        for (int j = 0; j < NParams; j++)
        {
            for (int i = 0; i <= j; i++, p++)
            {
                alignas(32) float afLanes[kPixelLanes];
                _mm256_store_ps(afLanes, _mm512_cvtpd_ps(aH[p][0]));
                _mm256_store_ps(afLanes + kLanes, _mm512_cvtpd_ps(aH[p][1]));
                pH[i * NParams + j] = CombineLanes(afLanes);
            }
        }
    }

private:
    static constexpr int kPairs = NParams * (NParams + 1) / 2;
    __m512d aH[kPairs][2];
};

static_assert(kPixelLanes == 2 * kLanes, "the lanes of the sums are two vectors'");

template <int NParams>
void SumHessianLanes(const float* pSD, const unsigned char* pW, int nStride, int nDone, float* pH)
{
    CHessianLanes<NParams> lanes;
    for (int k = 0; k < nDone; k += kPixelLanes)
    {
        lanes.Add(0, pSD, pW, nStride, k, nDone);
        if (k + kLanes < nDone)
            lanes.Add(1, pSD, pW, nStride, k + kLanes, nDone);
    }
    lanes.Store(pH);
}
}

bool AccumulateHessianLanesAvx512(const float* pSD, const unsigned char* pW, int nStride, int nDone, int nParams,
                                  float* pH)
{
    switch (nParams)
    {
    case 2:
        SumHessianLanes<2>(pSD, pW, nStride, nDone, pH);
        return true;
    case 4:
        SumHessianLanes<4>(pSD, pW, nStride, nDone, pH);
        return true;
    case 6:
        SumHessianLanes<6>(pSD, pW, nStride, nDone, pH);
        return true;
    case 8:
        SumHessianLanes<8>(pSD, pW, nStride, nDone, pH);
        return true;
    default:
        return false;
    }
}
