/*
 * Derives each motion from a key hashed out of seed, shift and trial, with a fresh generator per
 * call, so scenes can be computed in any order.
 */
#include "SweepMotion.h"

#include <cmath>
#include <cstring>

#include <opencv2/core.hpp>

namespace
{
// The finaliser of splitmix64: spreads every input bit over the whole word.
uint64_t Mix(uint64_t nValue)
{
    nValue = (nValue ^ (nValue >> 30)) * 0xbf58476d1ce4e5b9ULL;
    nValue = (nValue ^ (nValue >> 27)) * 0x94d049bb133111ebULL;
    return nValue ^ (nValue >> 31);
}
}

uint64_t SweepSceneKey(uint64_t nSeed, float fShift, int nTrial)
{
    uint32_t nShiftBits = 0;
    // The float's bits are hashed, not its integer part: shifts of 0.25 and 0.5 would otherwise
    // share a key.
    std::memcpy(&nShiftBits, &fShift, sizeof nShiftBits);
    return Mix(Mix(Mix(nSeed) ^ nShiftBits) ^ (uint64_t)(uint32_t)nTrial);
}

CMotion SweepMotion(uint64_t nSeed, float fShift, int nTrial)
{
    cv::RNG rng(SweepSceneKey(nSeed, fShift, nTrial));
    // The direction is drawn before the angle; swapping the two draws would change the motions.
    const double dDirection = rng.uniform(0.0, 2 * CV_PI);
    const double dHalfRange = fShift / 2.0;
    const double dAngle = rng.uniform(-dHalfRange, dHalfRange);
    return {(float)dAngle, (float)(fShift * std::cos(dDirection)), (float)(fShift * std::sin(dDirection))};
}
