#pragma once

// The built-in matrix models' Hessian sums, in eight lanes: pixel k of a range adds to
// lane k mod 8 with AddHessianTerm, in pixel order within the lane, and the lanes are
// added at the end by CombineHessianLanes. A chain of roundings per lane instead of one
// for all pixels, so that the vector tiers run eight pixels side by side; every tier and
// every oracle sums in this order, so that they agree to the bit. The rigid model and
// the classes derived from a model keep the single chain in pixel order.
// In an unnamed namespace, as PixelExpressions.h; no other header.

namespace
{
const int kHessianLanes = 8;

// The lanes folded in halves, (l_i + l_(i+4)), then (m_i + m_(i+2)), then the last two,
// each addition in double and rounded to float: the order of a vector's halving.
inline float CombineHessianLanes(const float afLane[kHessianLanes])
{
    float afHalf[kHessianLanes / 2];
    for (int i = 0; i < kHessianLanes / 2; i++)
        afHalf[i] = (float)((double)afLane[i] + afLane[i + kHessianLanes / 2]);
    const float fLeft = (float)((double)afHalf[0] + afHalf[2]);
    const float fRight = (float)((double)afHalf[1] + afHalf[3]);
    return (float)((double)fLeft + fRight);
}
}
