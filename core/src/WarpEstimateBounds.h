#pragma once

// The bounds within which the AVX-512 warp's float estimate of the interpolation decides
// the truncation (InterpolatedValues in WarpKernelAvx512.cpp), with their proofs; the
// tests that aim at the margins take them from here. Constants only, with internal
// linkage: nothing the linker could share between a vector file and a portable one.

namespace
{
// The bounds of the float estimate. The double sum lies within this of the exact value.
constexpr double kDoubleSumError = 0x1p-42;
// (1 + 2^-24)^nRoundings, the most that as many float roundings can grow a sum of
// non-negative terms by.
constexpr double FloatRoundingGrowth(int nRoundings)
{
    double dGrowth = 1.0;
    for (int i = 0; i < nRoundings; i++)
        dGrowth *= 1.0 + 0x1p-24;
    return dGrowth;
}
// The estimate's error: six roundings at most on the way of any term, of a value of at
// most 255.
constexpr double kEstimateError = (FloatRoundingGrowth(6) - 1.0) * 255.0;
// An estimate at least this far above its floor, and this plus kTopMargin below the next
// integer, decides the truncation.
constexpr float kClearMargin = 0x1p-12f;
constexpr float kTopMargin = 0x1p-16f;

static_assert(kEstimateError < 0x1p-13, "the estimate lies within 2^-13 of the exact value");
static_assert(kEstimateError + kDoubleSumError < kClearMargin, "a clear estimate's double sum is on its side");
static_assert(kTopMargin >= 256 * 0x1p-24, "the floats below 256 lie at most kTopMargin apart");
}
