#pragma once

// The zero step's sums of StepPasses.h with the parameters side by side in the lanes of
// a vector, for the vector tiers (AVX2 and FMA; included by their files only). Each lane
// is one of the chains of SumIntegerErrors or SumErrors, the same operations on the
// same operands in pixel order, so the same bits; a vector's lanes advance together,
// one instruction for all the chains where the scalar loops keep each chain on its own.
// The built-in matrix models' fused sums run instead in the lanes of pixels of
// PixelLanes.h, two vectors of eight a sum.
#include <cstddef>
#include <cstdint>
#include <immintrin.h>

#include "StepPasses.h"

namespace
{
// The parameter counts that fit the lanes.
const int kMaxLaneParams = 8;

// SD_j of pixel k in lane j, 0 in the lanes from N on: loaded one by one into the
// vector (a gather is slower here, and a vector assembled on the stack would wait for
// its small stores).
template <int N>
struct CPixelValues
{
    explicit CPixelValues(const CStepArrays& a)
    {
        for (int j = 0; j < kMaxLaneParams; j++)
            apPlane[j] = a.pSD + (size_t)(j < N ? j : 0) * a.nStride;
    }
    float Value(int j, int k) const { return j < N ? apPlane[j][k] : 0.0f; }
    __m256 operator()(int k) const
    {
        return _mm256_setr_ps(Value(0, k), Value(1, k), Value(2, k), Value(3, k), Value(4, k), Value(5, k),
                              Value(6, k), Value(7, k));
    }

    const float* apPlane[kMaxLaneParams];
};

// b_j from lane j into a.pSums, with F passed through. A masked store of the lanes
// that hold sums: read back from memory, the vector would be kept there in the loop.
template <int N>
float StoreLaneSums(const CStepArrays& a, __m256 vecB, float fError)
{
    const __m256i vecLanes = _mm256_cmpgt_epi32(_mm256_set1_epi32(N), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    _mm256_maskstore_ps(a.pSums, vecLanes, vecB);
    return fError;
}

// SumIntegerErrors: b_j = fma(SD_j, D * w, b_j) in lane j.
template <int N>
float SumIntegerErrorsInLanes(const CStepArrays& a)
{
    const CPixelValues<N> values(a);
    const unsigned char* pW = a.pW;
    const float* pD = a.pD;
    __m256 vecB = _mm256_setzero_ps();
    float fError = 0;
    for (int k = 0; k < a.nCount; k++)
    {
        const float fD = pD[k];
        const float fDW = fD * (float)pW[k];
        fError = __builtin_fmaf(fDW, fD, fError);
        vecB = _mm256_fmadd_ps(values(k), _mm256_set1_ps(fDW), vecB);
    }
    return StoreLaneSums<N>(a, vecB, fError);
}

// SumErrors' terms of AddGradientTerm, ((double)SD_j * e) * w, of four parameters, and
// one pair of its chains, b_j = (float)(term_j + b_j), in the two lanes of a vector of
// doubles that hold floats.
inline __m256d Terms(__m128 vecSD, __m256d vecE, __m256d vecW)
{
    return _mm256_mul_pd(_mm256_mul_pd(_mm256_cvtps_pd(vecSD), vecE), vecW);
}

inline __m128d AddPairTerms(__m128d vecB, __m128d vecTerm)
{
    return _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(vecTerm, vecB)));
}

// SumErrors for e = D: four pairs of chains, whose conversions keep to one 128-bit lane,
// with F beside them.
template <int N>
float SumErrorsInLanes(const CStepArrays& a)
{
    const CPixelValues<N> values(a);
    const unsigned char* pW = a.pW;
    const float* pE = a.pD;
    __m128d vecB01 = _mm_setzero_pd(), vecB23 = _mm_setzero_pd();
    __m128d vecB45 = _mm_setzero_pd(), vecB67 = _mm_setzero_pd();
    float fError = 0;
    for (int k = 0; k < a.nCount; k++)
    {
        const float fE = pE[k];
        fError = AddSquaredError(fError, fE, pW[k]);
        const __m256d vecE = _mm256_set1_pd((double)fE), vecW = _mm256_set1_pd((double)pW[k]);
        const __m256 vecSD = values(k);
        const __m256d vecLow = Terms(_mm256_castps256_ps128(vecSD), vecE, vecW);
        vecB01 = AddPairTerms(vecB01, _mm256_castpd256_pd128(vecLow));
        vecB23 = AddPairTerms(vecB23, _mm256_extractf128_pd(vecLow, 1));
        if (N > 4)
        {
            const __m256d vecHigh = Terms(_mm256_extractf128_ps(vecSD, 1), vecE, vecW);
            vecB45 = AddPairTerms(vecB45, _mm256_castpd256_pd128(vecHigh));
            vecB67 = AddPairTerms(vecB67, _mm256_extractf128_pd(vecHigh, 1));
        }
    }
    const __m256 vecB = _mm256_setr_m128(_mm_movelh_ps(_mm_cvtpd_ps(vecB01), _mm_cvtpd_ps(vecB23)),
                                         _mm_movelh_ps(_mm_cvtpd_ps(vecB45), _mm_cvtpd_ps(vecB67)));
    return StoreLaneSums<N>(a, vecB, fError);
}

// The eight bytes at p as floats, exactly.
inline __m256 ByteFloats(const unsigned char* p)
{
    return _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(_mm_loadl_epi64((const __m128i*)p)));
}

// The fused sums' bound checked on a step's own terms (see SumIntegerErrors): for each
// image j of the mask nPlanes, the sum over the pixels of |SD_j| * |D * w| (D * w exact
// in float, the product exact in double) times the image's grid scale (1 without
// pScales) below kFusedTermSumLimit, the bound on the terms' magnitudes that the proof
// asks for. The lanes add these non-negative terms in another order than the pixels',
// each rounding at most 2^-53 of a partial sum: fewer than 2^23 of them fall short of the
// exact sum by less than 2^-29 of it, which the factor 1 + 2^-28 covers, its own
// rounding included.
inline bool TermSumsBelowBound(const CStepArrays& a, const float* pScales, uint32_t nPlanes)
{
    const __m256 vecSign = _mm256_set1_ps(-0.0f);
    for (int j = 0; j < a.nParams; j++)
    {
        if (((nPlanes >> j) & 1u) == 0)
            continue;
        const float* pSD = a.pSD + (size_t)j * a.nStride;
        __m256d vecLow = _mm256_setzero_pd(), vecHigh = _mm256_setzero_pd();
        int k = 0;
        for (; k + 8 <= a.nCount; k += 8)
        {
            const __m256 vecDW =
                _mm256_andnot_ps(vecSign, _mm256_mul_ps(_mm256_loadu_ps(a.pD + k), ByteFloats(a.pW + k)));
            const __m256 vecSD = _mm256_andnot_ps(vecSign, _mm256_loadu_ps(pSD + k));
            vecLow = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_castps256_ps128(vecSD)),
                                     _mm256_cvtps_pd(_mm256_castps256_ps128(vecDW)), vecLow);
            vecHigh = _mm256_fmadd_pd(_mm256_cvtps_pd(_mm256_extractf128_ps(vecSD, 1)),
                                      _mm256_cvtps_pd(_mm256_extractf128_ps(vecDW, 1)), vecHigh);
        }
        alignas(32) double adSums[8];
        _mm256_store_pd(adSums, vecLow);
        _mm256_store_pd(adSums + 4, vecHigh);
        double dSum = 0;
        for (double dLane : adSums)
            dSum += dLane;
        for (; k < a.nCount; k++)
            dSum += (double)__builtin_fabsf(pSD[k]) * __builtin_fabsf(a.pD[k] * (float)a.pW[k]);
        const double dScale = pScales != nullptr ? pScales[j] : 1.0;
        if (!(dSum * (1 + 0x1p-28) * dScale < kFusedTermSumLimit))
            return false;
    }
    return true;
}

// SumIntegerErrors in the lanes of PixelLanes.h, two vectors of eight a sum, the groups
// of eight pixels taking turns: a multiply-add for F and one for each b_j per group; a
// short last group adds to the lanes one by one.
template <int N>
float SumIntegerErrorsInVectorLanes(const CStepArrays& a)
{
    const int kGroup = kPixelLanes / 2;
    __m256 aF[2] = {_mm256_setzero_ps(), _mm256_setzero_ps()};
    __m256 aB[2][N];
    for (int j = 0; j < N; j++)
        aB[0][j] = aB[1][j] = _mm256_setzero_ps();
    // The halves by constant indices, so that their sums stay in registers.
    const auto fnAddGroup = [&a](int k, __m256& vecF, __m256* pB) {
        const __m256 vecD = _mm256_loadu_ps(a.pD + k);
        const __m256 vecDW = _mm256_mul_ps(vecD, ByteFloats(a.pW + k));
        vecF = _mm256_fmadd_ps(vecDW, vecD, vecF);
        for (int j = 0; j < N; j++)
            pB[j] = _mm256_fmadd_ps(_mm256_loadu_ps(a.pSD + (size_t)j * a.nStride + k), vecDW, pB[j]);
    };
    int k = 0;
    for (; k + kPixelLanes <= a.nCount; k += kPixelLanes)
    {
        fnAddGroup(k, aF[0], aB[0]);
        fnAddGroup(k + kGroup, aF[1], aB[1]);
    }
    if (k + kGroup <= a.nCount)
    {
        fnAddGroup(k, aF[0], aB[0]);
        k += kGroup;
    }
    CPixelLaneSums<N> sums;
    for (int nHalf = 0; nHalf < 2; nHalf++)
    {
        _mm256_storeu_ps(sums.afError + nHalf * kGroup, aF[nHalf]);
        for (int j = 0; j < N; j++)
            _mm256_storeu_ps(sums.afB + j * kPixelLanes + nHalf * kGroup, aB[nHalf][j]);
    }
    for (; k < a.nCount; k++)
        AddIntegerErrorToLanes<N>(a, k, sums);
    return sums.Store(a);
}

// The built-in matrix models' sums in the lanes of PixelLanes.h, fused in a vector's.
template <int N>
float AccumulatePixelLanes(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    if (bZeroStep && bEighthSums)
        return SumIntegerErrorsInVectorLanes<N>(a);
    return AccumulateStepTier<N>(a, bZeroStep, bEighthSums);
}

template <int N>
float SumZeroStepInLanes(const CStepArrays& a, bool bEighthSums)
{
    return bEighthSums ? SumIntegerErrorsInLanes<N>(a) : SumErrorsInLanes<N>(a);
}

// AccumulateVectorStep with the zero step's sums in lanes for the built-in models' counts.
inline float AccumulateStepInLanes(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    if (a.bLanes)
    {
        switch (a.nParams)
        {
        case 2:
            return AccumulatePixelLanes<2>(a, bZeroStep, bEighthSums);
        case 4:
            return AccumulatePixelLanes<4>(a, bZeroStep, bEighthSums);
        case 6:
            return AccumulatePixelLanes<6>(a, bZeroStep, bEighthSums);
        case 8:
            return AccumulatePixelLanes<8>(a, bZeroStep, bEighthSums);
        }
    }
    if (!bZeroStep)
        return AccumulateVectorStep(a, bZeroStep, bEighthSums);
    switch (a.nParams)
    {
    case 2:
        return SumZeroStepInLanes<2>(a, bEighthSums);
    case 3:
        return SumZeroStepInLanes<3>(a, bEighthSums);
    case 4:
        return SumZeroStepInLanes<4>(a, bEighthSums);
    case 6:
        return SumZeroStepInLanes<6>(a, bEighthSums);
    case 8:
        return SumZeroStepInLanes<8>(a, bEighthSums);
    default:
        return AccumulateVectorStep(a, bZeroStep, bEighthSums);
    }
}
}
