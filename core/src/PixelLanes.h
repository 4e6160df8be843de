#pragma once

// The built-in matrix models' sums over the pixels, the Hessian's and the step's, in
// sixteen lanes: pixel k of a range adds to lane k mod 16 with the update of the single
// chain (AddHessianTerm, AddSquaredError, AddGradientTerm), in pixel order within the
// lane, and the lanes are added at the end by CombineLanes. A chain of roundings per
// lane instead of one for all pixels, so that the vector tiers run two vectors of eight
// pixels side by side and no chain's latency bounds a pass; every tier, the plain
// operations and the tests' oracles sum in this order, so that they agree to the bit.
// The rigid model and the classes derived from a model keep the single chain in pixel
// order.
// In an unnamed namespace, as PixelExpressions.h; no other header.

namespace
{
const int kPixelLanes = 16;

// The lanes folded in halves, l_i + l_(i + n/2) for the n lanes left, down to one, each
// addition in double and rounded to float: the order of a vector's halving.
inline float CombineLanes(const float afLane[kPixelLanes])
{
    float afSums[kPixelLanes];
    for (int i = 0; i < kPixelLanes; i++)
        afSums[i] = afLane[i];
    for (int nLeft = kPixelLanes / 2; nLeft >= 1; nLeft /= 2)
        for (int i = 0; i < nLeft; i++)
            afSums[i] = (float)((double)afSums[i] + afSums[i + nLeft]);
    return afSums[0];
}
}
