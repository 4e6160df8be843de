#pragma once

// The built-in matrix models' mapping of a block of pixels, written once for the portable
// file and the avx512 one, which compiles it for its instructions: in an unnamed
// namespace, so that each file has a copy of its own; plain data only.
#include "PixelExpressions.h"

namespace
{
// MapPixel's expressions for each pixel, NaN where it maps none. A warp without
// perspective has the denominator 1 exactly (0 * x + 0 * y + 1 for finite positions),
// and dividing by it changes nothing.
template <bool BPerspective>
void MapWithMatrix(const double adW[9], int nCount, const float* pX, const float* pY, float* pMappedX,
                   float* pMappedY)
{
    for (int k = 0; k < nCount; k++)
    {
        const double dX = pX[k], dY = pY[k];
        const double dDen = BPerspective ? ApplyWarpRow(adW, 2, dX, dY) : 1.0;
        double dMappedX = ApplyWarpRow(adW, 0, dX, dY);
        double dMappedY = ApplyWarpRow(adW, 1, dX, dY);
        if (BPerspective)
        {
            dMappedX = dMappedX / dDen;
            dMappedY = dMappedY / dDen;
        }
        const float fMappedX = (float)dMappedX, fMappedY = (float)dMappedY;
        const bool bMapped = (dDen > 0) & __builtin_isfinite(fMappedX) & __builtin_isfinite(fMappedY);
        pMappedX[k] = bMapped ? fMappedX : __builtin_nanf("");
        pMappedY[k] = bMapped ? fMappedY : __builtin_nanf("");
    }
}

// Positions of packed pixels are finite, so that 0 * x and 0 * y are zeros.
inline void MapMatrixBlock(const double adW[9], int nCount, const float* pX, const float* pY, float* pMappedX,
                           float* pMappedY)
{
    if (adW[6] == 0 && adW[7] == 0 && adW[8] == 1)
        return MapWithMatrix<false>(adW, nCount, pX, pY, pMappedX, pMappedY);
    MapWithMatrix<true>(adW, nCount, pX, pY, pMappedX, pMappedY);
}
}
