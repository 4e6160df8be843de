// The per-pixel expressions of PixelExpressions.h, which the plain operations, the passes
// and the twin tests' oracles all call, so that no comparison between them can show a
// fault of the expression itself. The expected values are the double evaluation in the
// stated order, rounded once; each case but the whole position is one where the float
// evaluation gives the float beside it.
#include <cmath>
#include <ios>

#include <gtest/gtest.h>

#include "PixelExpressions.h"
#include "TestImages.h"

namespace
{
struct SExpressionCase
{
    const char* szName;
    float fValue;
    // The bits of the expression as stated.
    float fExpected;
};

TEST(PixelExpressions, EachRoundsOnceFromDoubleInItsOrder)
{
    const SExpressionCase aCases[] = {
        {"steepest-descent value",
         SteepestDescentValue(-0x1.a6cd26p+6f, -0x1.a2fb22p+7f, 0x1.82646ap+3, -0x1.11a40ap+5), 0x1.701564p+12f},
        {"Hessian update", AddHessianTerm(0x1.4eed1ep+12f, -0x1.4258bap+6f, 15.0f, 0x1.eba516p+7f),
         -0x1.1cf3d0p+18f},
        {"update of s", AddStepTerm(-0x1.c87ba0p+5f, -0x1.f0dd02p+7f, -0x1.4f2ab8p-3f), -0x1.067322p+4f},
        {"update of F", AddSquaredError(0x1.afcceap+17f, 0x1.0ffdd4p+5f, 35.0f), 0x1.fed1a6p+17f},
        {"update of b", AddGradientTerm(0x1.924d44p+13f, 0x1.1d9f7ep+6f, -0x1.135de4p+1f, 137.0f), -0x1.feba6cp+12f},
        {"rigid map", MapRigidCoordinate(0x1.e6cd2ep-1, 0x1.1e57b6p-6, -0x1.f88b2p+4, 524, 487), 0x1.db302ep+8f},
        {"interpolation", InterpolateBilinear(0x1.9cb886p-1f, 0x1.ad2164p-1f, 129, 81, 211, 128), 0x1.0ec6e6p+7f},
        {"interpolation at a whole position", InterpolateBilinear(0, 0, 7, 200, 201, 202), 7.0f},
    };
    for (const SExpressionCase& c : aCases)
        EXPECT_TRUE(SameBits(c.fExpected, c.fValue)) << c.szName << ": " << std::hexfloat << c.fValue;
}

// A Jacobian entry of 0 keeps its product: 0 * infinity makes the value NaN, which
// Precompute's checks then refuse, where skipping the term would hide the gradient.
TEST(PixelExpressions, SteepestDescentValueKeepsTheZeroEntriesProducts)
{
    EXPECT_TRUE(std::isnan(SteepestDescentValue(0.0f, 1.0f, INFINITY, 2.0)));
    EXPECT_TRUE(std::isnan(SteepestDescentValue(1.0f, 0.0f, 2.0, -INFINITY)));
}
}
