#pragma once

// The built-in matrix models' sums over the pixels, the Hessian's and the step's, in
// eight lanes: pixel k of a range adds to lane k mod 8 with the update of the single
// chain (AddHessianTerm, AddSquaredError, AddGradientTerm), in pixel order within the
// lane, and the lanes are added at the end by CombineLanes. A chain of roundings per
// lane instead of one for all pixels, so that the vector tiers run eight pixels side by
// side; every tier, the plain operations and the tests' oracles sum in this order, so
// that they agree to the bit. The rigid model and the classes derived from a model keep
// the single chain in pixel order.
// In an unnamed namespace, as PixelExpressions.h; no other header.

namespace
{
const int kPixelLanes = 8;

// The lanes folded in halves, (l_i + l_(i+4)), then (m_i + m_(i+2)), then the last two,
// each addition in double and rounded to float: the order of a vector's halving.
inline float CombineLanes(const float afLane[kPixelLanes])
{
    float afHalf[kPixelLanes / 2];
    for (int i = 0; i < kPixelLanes / 2; i++)
        afHalf[i] = (float)((double)afLane[i] + afLane[i + kPixelLanes / 2]);
    const float fLeft = (float)((double)afHalf[0] + afHalf[2]);
    const float fRight = (float)((double)afHalf[1] + afHalf[3]);
    return (float)((double)fLeft + fRight);
}
}
