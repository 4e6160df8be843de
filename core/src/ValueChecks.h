#pragma once

// Precompute's checks of the steepest-descent values for the fused first step and the
// zero-step shortcut, written once for the portable file and the avx2 one, which
// compiles them for its instructions: in an unnamed namespace, so that each file has a
// copy of its own and neither can stand in for the other at link time. The compiler's
// built-ins in place of <cmath>, whose inline functions the vector file would compile
// for its instructions.

// What the fused first step and the zero-step shortcut ask of one steepest-descent
// image's values, counted without a branch, in lanes, so that the pass vectorizes.
// nOffEighths counts the values v whose v * fScale is not a multiple of 1/8, fScale a
// power of two (1 for the eighths themselves).
struct CValueChecks
{
    int nNonFinite;
    int nOffEighths;
    double dAbsSum;
};

namespace
{
// From 2^23 on every float is an integer: a float's last bit weighs 1 there.
constexpr float kIntegerFloats = 0x1p23f;
static_assert(kIntegerFloats == (float)(1 << (__FLT_MANT_DIG__ - 1)), "a float has 24 bits of significand");

// 1 where a finite value is not a multiple of 1/8, without a branch. 8 * |v| is exact (or
// infinite); from kIntegerFloats on every float is an integer, and below it
// e + kIntegerFloats is an integer in any rounding, equal to e exactly, so that e
// survives the trip iff it is one.
inline int IsOffEighths(float fValue)
{
    const float fEighths = __builtin_fabsf(fValue) * 8.0f;
    return (fEighths < kIntegerFloats) & ((fEighths + kIntegerFloats) - kIntegerFloats != fEighths);
}

inline CValueChecks CheckValues(const float* pValues, int nCount, float fScale)
{
    const int kLanes = 8;
    // The counts in lanes too: summed into one int at every group, they would cost a
    // horizontal reduction each time.
    int anNonFinite[kLanes] = {};
    int anOffEighths[kLanes] = {};
    double adAbsSum[kLanes] = {};
    int k = 0;
    for (; k + kLanes <= nCount; k += kLanes)
    {
        for (int nLane = 0; nLane < kLanes; nLane++)
        {
            const float fValue = pValues[k + nLane];
            anNonFinite[nLane] += !__builtin_isfinite(fValue);
            anOffEighths[nLane] += IsOffEighths(fValue * fScale);
            adAbsSum[nLane] += __builtin_fabs((double)fValue);
        }
    }
    int nNonFinite = 0;
    int nOffEighths = 0;
    for (int nLane = 0; nLane < kLanes; nLane++)
    {
        nNonFinite += anNonFinite[nLane];
        nOffEighths += anOffEighths[nLane];
    }
    CValueChecks checks = {0, 0, 0};
    for (; k < nCount; k++)
    {
        nNonFinite += !__builtin_isfinite(pValues[k]);
        nOffEighths += IsOffEighths(pValues[k] * fScale);
        checks.dAbsSum += __builtin_fabs((double)pValues[k]);
    }
    for (int nLane = 0; nLane < kLanes; nLane++)
        checks.dAbsSum += adAbsSum[nLane];
    checks.nNonFinite = nNonFinite;
    checks.nOffEighths = nOffEighths;
    return checks;
}
}
