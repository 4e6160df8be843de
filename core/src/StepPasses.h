#pragma once

// The per-pixel passes of the Gauss-Newton step over the packed pixels (see
// ImageAlignerStepPacked.cpp), written once for the portable file and the vector ones,
// which compile them for their instructions. They live in an unnamed namespace, so that
// each file has a copy of its own and neither can stand in for the other at link time;
// plain pointers only, no header with inline code of the portable files.
#include <cstddef>

#include "PixelExpressions.h"
#include "PixelLanes.h"

// The packed pixels as the step's passes read them, and two scratch rows of nParams
// floats: the previous step's dp (pPrev, filled by the caller) and the sums b (pSums),
// which hold the result.
struct CStepArrays
{
    int nCount;
    // SD_j of pixel k at [j * nStride + k]: nCount, or the count of all the pixels when
    // these are one block of them.
    int nStride;
    int nParams;
    const float* pSD;
    // The step weights, bytes, which every pass reads as floats.
    const unsigned char* pW;
    const float* pD;
    float* pE;
    float* pPrev;
    float* pSums;
    // F and b in the lanes of PixelLanes.h (the built-in matrix models), not one chain.
    bool bLanes = false;
};

namespace
{
// nParams floats: on the stack for a count N known at compile time, where the compiler
// keeps them in registers; with N = 0 the caller's scratch row p.
template <int N>
class CStepRow
{
public:
    CStepRow(float*, int) {}
    float& operator[](int i) { return af[i]; }

private:
    float af[N] = {};
};

template <>
class CStepRow<0>
{
public:
    CStepRow(float* pRow, int) : p(pRow) {}
    float& operator[](int i) { return p[i]; }

private:
    float* p;
};

// e = s + D with s = sum_j SD_j * dp_prev_j, each update rounded to float. It depends on
// no other pixel, so this pass vectorizes. N is the parameter count, 0 when it is only
// known at run time.
template <int N>
void ComputeErrors(const CStepArrays& a)
{
    const int nParams = N > 0 ? N : a.nParams;
    const int nCount = a.nCount;
    const int nStride = a.nStride;
    // A copy, which the stores into pE cannot be taken to change.
    CStepRow<N> prev(a.pPrev, nParams);
    for (int j = 0; j < nParams; j++)
        prev[j] = a.pPrev[j];
    const float* pSD = a.pSD;
    const float* pD = a.pD;
    float* pE = a.pE;
    for (int k = 0; k < nCount; k++)
    {
        float fS = 0;
        for (int j = 0; j < nParams; j++)
            fS = AddStepTerm(fS, pSD[(size_t)j * nStride + k], prev[j]);
        pE[k] = ErrorOf(fS, pD[k]);
    }
}

// F = sum w * e^2 and b = sum w * e * SD^T into pSums: chains of rounded sums in pixel
// order, the one part that cannot be reordered, kept in registers when N is known.
template <int N>
float SumErrors(const CStepArrays& a, const float* pE)
{
    const int nParams = N > 0 ? N : a.nParams;
    const int nCount = a.nCount;
    const int nStride = a.nStride;
    const float* pSD = a.pSD;
    const unsigned char* pW = a.pW;
    CStepRow<N> b(a.pSums, nParams);
    for (int j = 0; j < nParams; j++)
        b[j] = 0;
    float fError = 0;
    for (int k = 0; k < nCount; k++)
    {
        const float fE = pE[k];
        fError = AddSquaredError(fError, fE, pW[k]);
        for (int j = 0; j < nParams; j++)
            b[j] = AddGradientTerm(b[j], pSD[(size_t)j * nStride + k], fE, pW[k]);
    }
    for (int j = 0; j < nParams; j++)
        a.pSums[j] = b[j];
    return fError;
}

// F and b in the lanes of PixelLanes.h, for a parameter count N known at compile time:
// the lanes of F, then those of each b_j.
template <int N>
struct CPixelLaneSums
{
    static_assert(N > 0, "the lanes' sums are unrolled");

    float Store(const CStepArrays& a) const
    {
        for (int j = 0; j < N; j++)
            a.pSums[j] = CombineLanes(afB + j * kPixelLanes);
        return CombineLanes(afError);
    }

    float afError[kPixelLanes] = {};
    float afB[N * kPixelLanes] = {};
};

// SumErrors' updates of pixel k, into its lane.
template <int N>
inline void AddErrorToLanes(const CStepArrays& a, const float* pE, int k, CPixelLaneSums<N>& sums)
{
    const int l = k % kPixelLanes;
    const float fE = pE[k];
    sums.afError[l] = AddSquaredError(sums.afError[l], fE, a.pW[k]);
    for (int j = 0; j < N; j++)
    {
        float& fB = sums.afB[j * kPixelLanes + l];
        fB = AddGradientTerm(fB, a.pSD[(size_t)j * a.nStride + k], fE, a.pW[k]);
    }
}

template <int N>
float SumErrorsInPixelLanes(const CStepArrays& a, const float* pE)
{
    CPixelLaneSums<N> sums;
    for (int k = 0; k < a.nCount; k++)
        AddErrorToLanes<N>(a, pE, k, sums);
    return sums.Store(a);
}

// SumErrors in pixel order, or for bLanes in the lanes of PixelLanes.h.
template <int N>
float SumStepErrors(const CStepArrays& a, const float* pE)
{
    if constexpr (N > 0)
    {
        if (a.bLanes)
            return SumErrorsInPixelLanes<N>(a, pE);
    }
    return SumErrors<N>(a, pE);
}

// The step's sums for e = D where bZeroStep (dp_prev zero and every SD finite), else for
// e = s + D.
template <int N>
float AccumulateStep(const CStepArrays& a, bool bZeroStep)
{
    if (bZeroStep)
        return SumStepErrors<N>(a, a.pD);
    ComputeErrors<N>(a);
    return SumStepErrors<N>(a, a.pE);
}

// The bounds of the fused first step, which CheckSteepestDescent tests (bEighthSums).
// |D| and w are bytes, so that |D * w| is at most 255 * 255.
constexpr double kMaxErrorTimesWeight = 255.0 * 255.0;
// Fewer pixels than this, 2^kFusedPixelLimitBits.
constexpr int kFusedPixelLimitBits = 23;
constexpr int kFusedPixelLimit = 1 << kFusedPixelLimitBits;
// For each j, the sum over the pixels of |SD_j| * 255 * 255 below this.
constexpr double kFusedTermSumLimit = 0x1p47;
// Every float partial sum stays below this.
constexpr double kFusedPartialSumLimit = 0x1p48;

// (1 + 2^-24)^(2^nDoublings), the most that 2^nDoublings roundings to float can grow a sum
// of non-negative terms by, by repeated squaring.
constexpr double RoundingGrowth(int nDoublings)
{
    double dGrowth = 1.0 + 0x1p-24;
    for (int i = 0; i < nDoublings; i++)
        dGrowth *= dGrowth;
    return dGrowth;
}

static_assert(kMaxErrorTimesWeight < 0x1p24, "D * w is exact in float");
static_assert(255.0 * kMaxErrorTimesWeight * kFusedPixelLimit <= kFusedTermSumLimit, "F's terms sum below the bound");
static_assert(kFusedTermSumLimit * RoundingGrowth(kFusedPixelLimitBits) < kFusedPartialSumLimit,
              "the roundings of fewer than 2^23 updates keep the partial sums below their bound");
static_assert((kFusedPartialSumLimit + kFusedTermSumLimit) * 8 <= 0x1p53,
              "a partial sum plus a term, in eighths, is exact in double");

// The first step's sums as fused multiply-adds, the same bits as SumErrors gives. With
// e = D an integer, w a byte and every SD_j a multiple of 1/8 (bEighthSums), each term
// (e * w) * e or (SD_j * e) * w is a multiple of 1/8 that both forms compute exactly
// (D * w is at most kMaxErrorTimesWeight in magnitude, exact in float), and so is every
// float partial sum: a multiple of 1/8 rounded to float stays one. The sums of the
// terms' magnitudes stay below kFusedTermSumLimit (F's too, since w * D^2 is at most
// 255^3 over fewer than kFusedPixelLimit pixels); each rounding adds at most 2^-24 of a
// partial sum, so every partial sum stays below kFusedPartialSumLimit and its sum with
// the next term below 2^49, 2^52 eighths: exact in double, so that SumErrors' double
// addition rounds nothing and its rounding to float is the one rounding a fused
// multiply-add makes. One rounding, not a widening, an addition and a rounding, is what
// shortens the chains that bound the step. An SD_j on a finer grid, 1/8 of 2^-s (the
// matrix models' values of positions over a unit length), scales every term and partial
// sum of b_j by exactly 2^-s, far from the subnormals: the same roundings in both forms,
// checked on the scaled values. Only the vector files instantiate it,
// compiled for FMA: in the portable ones it would be a library call.
template <int N>
float SumIntegerErrors(const CStepArrays& a)
{
    const int nParams = N > 0 ? N : a.nParams;
    const int nCount = a.nCount;
    const int nStride = a.nStride;
    const float* pSD = a.pSD;
    const unsigned char* pW = a.pW;
    const float* pD = a.pD;
    CStepRow<N> b(a.pSums, nParams);
    for (int j = 0; j < nParams; j++)
        b[j] = 0;
    float fError = 0;
    for (int k = 0; k < nCount; k++)
    {
        const float fD = pD[k];
        const float fDW = fD * (float)pW[k];
        fError = __builtin_fmaf(fDW, fD, fError);
        for (int j = 0; j < nParams; j++)
            b[j] = __builtin_fmaf(pSD[(size_t)j * nStride + k], fDW, b[j]);
    }
    for (int j = 0; j < nParams; j++)
        a.pSums[j] = b[j];
    return fError;
}

// SumIntegerErrors' updates of pixel k, into its lane of PixelLanes.h (the vector tiers'
// lanes take the rest, StepSumsInLanes.h). Each lane's chain is a part of the pixels'
// and keeps within the same bounds.
template <int N>
inline void AddIntegerErrorToLanes(const CStepArrays& a, int k, CPixelLaneSums<N>& sums)
{
    const int l = k % kPixelLanes;
    const float fD = a.pD[k];
    const float fDW = fD * (float)a.pW[k];
    sums.afError[l] = __builtin_fmaf(fDW, fD, sums.afError[l]);
    for (int j = 0; j < N; j++)
    {
        float& fB = sums.afB[j * kPixelLanes + l];
        fB = __builtin_fmaf(a.pSD[(size_t)j * a.nStride + k], fDW, fB);
    }
}

// The step's sums of a vector tier, for N as in AccumulateStep.
template <int N>
float AccumulateStepTier(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    if (bZeroStep && bEighthSums)
        return SumIntegerErrors<N>(a);
    return AccumulateStep<N>(a, bZeroStep);
}

// The parameter count that the vector files unroll, the built-in rigid model's.
const int kUnrolledStepParams = 3;

// The step's sums for a vector tier: fused where bZeroStep and bEighthSums hold.
// The built-in models' counts are unrolled too (translation 2, similarity 4, affine 6,
// homography 8): their sums then stay in registers instead of the scratch row.
inline float AccumulateVectorStep(const CStepArrays& a, bool bZeroStep, bool bEighthSums)
{
    switch (a.nParams)
    {
    case 2:
        return AccumulateStepTier<2>(a, bZeroStep, bEighthSums);
    case kUnrolledStepParams:
        return AccumulateStepTier<kUnrolledStepParams>(a, bZeroStep, bEighthSums);
    case 4:
        return AccumulateStepTier<4>(a, bZeroStep, bEighthSums);
    case 6:
        return AccumulateStepTier<6>(a, bZeroStep, bEighthSums);
    case 8:
        return AccumulateStepTier<8>(a, bZeroStep, bEighthSums);
    default:
        return AccumulateStepTier<0>(a, bZeroStep, bEighthSums);
    }
}
}
