#pragma once

// The per-pixel expressions of Register, written once: the plain operations, the packed
// passes, the vector files' scalar parts and the tests' oracles all call these, so that
// each value has one form. Each keeps its operands' types and order (float or double at
// every step, one rounding to float at the end): with contraction off, a call gives the
// bits of the expression written in its place. In an unnamed namespace, as the passes of
// WarpPasses.h, so that each file compiles a copy of its own and the linker cannot take
// a vector file's copy for a portable caller; no other header.

namespace
{
// Bilinear interpolation between four neighbours at the fractions (fDx, fDy): the
// weights and terms in double, the sum in this order, rounded once to float. A missing
// neighbour passed as 0 adds +0, as dropping its weight would.
inline float InterpolateBilinear(float fDx, float fDy, int nTopLeft, int nTopRight, int nBottomLeft,
                                 int nBottomRight)
{
    const double dTopLeft = ((1.0 - fDx) * (1.0 - fDy)) * nTopLeft;
    const double dTopRight = ((1.0 - fDy) * fDx) * nTopRight;
    const double dBottomLeft = ((1.0 - fDx) * fDy) * nBottomLeft;
    const double dBottomRight = ((double)fDy * fDx) * nBottomRight;
    return (float)(((dTopLeft + dTopRight) + dBottomLeft) + dBottomRight);
}

// One coordinate of the built-in rigid model's mapped position, (W(r,1) * y + x * W(r,0))
// + W(r,2): in double, in this operand order, rounded once.
inline float MapRigidCoordinate(double dW0, double dW1, double dW2, double dX, double dY)
{
    return (float)((dW1 * dY + dX * dW0) + dW2);
}

// Row r of a 3 x 3 warp applied to (x, y, 1), (W(r,0) * x + W(r,1) * y) + W(r,2), in
// double and not rounded: the numerators and the denominator of the matrix models' map.
inline double ApplyWarpRow(const double adW[9], int nRow, double dX, double dY)
{
    const double* adRow = adW + 3 * nRow;
    return adRow[0] * dX + adRow[1] * dY + adRow[2];
}

// SD_i = J(0,i) * gx + J(1,i) * gy of one pixel, from the Jacobian's float entries: in
// double, rounded once. 0 * g stays in, for its sign and for an infinite g.
inline float SteepestDescentValue(float fJ0, float fJ1, double dGx, double dGy)
{
    return (float)(fJ0 * dGx + fJ1 * dGy);
}

// H(i,j) + (SD_i * w) * SD_j, in double, rounded to float. SD_i * w is exact (a float
// times a byte), so that the term is one rounding and the same for (i,j) and (j,i).
inline float AddHessianTerm(float fH, float fSDi, float fW, float fSDj)
{
    return (float)(fH + ((double)fSDi * fW) * fSDj);
}

// s + SD_j * dp_prev_j, one update of the step's s = SD * dp_prev: in double, rounded.
inline float AddStepTerm(float fS, float fSD, float fPrev)
{
    return (float)((double)fSD * fPrev + fS);
}

// e = s + D, in double, rounded.
inline float ErrorOf(float fS, float fD)
{
    return (float)((double)fS + fD);
}

// F + (e * w) * e, one update of F = sum w * e^2: in double, rounded.
inline float AddSquaredError(float fError, float fE, float fW)
{
    return (float)(((double)fE * fW) * fE + fError);
}

// b_j + (SD_j * e) * w, one update of b = sum w * e * SD^T: in double, rounded.
inline float AddGradientTerm(float fB, float fSD, float fE, float fW)
{
    return (float)(((double)fSD * fE) * fW + fB);
}
}
