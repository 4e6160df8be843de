#pragma once

// The warp's passes after the mapping (see ImageAlignerWarpPacked.cpp), written once for
// the portable file and the avx2 one, which compiles them for its instructions: in an
// unnamed namespace, so that each file has a copy of its own and neither can stand in
// for the other at link time; plain data only.
#include "PaddedSource.h"
#include "PixelExpressions.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the neighbour pairs are read as little-endian words");

// The pixels are resampled a block at a time, so that the intermediates of one block
// stay in L1 from one pass to the next; each pixel's arithmetic is unchanged.
const int kWarpBlock = 256;

struct CWarpBlock
{
    // The mapped position (NaN where the model gave none), the offset of its top-left
    // neighbour in the padded I2, the fractions, and the neighbours' values in pairs:
    // top in the low byte, bottom in the high one.
    float afMappedX[kWarpBlock];
    float afMappedY[kWarpBlock];
    int anSource[kWarpBlock];
    float afDx[kWarpBlock];
    float afDy[kWarpBlock];
    unsigned short anLeftPair[kWarpBlock];
    unsigned short anRightPair[kWarpBlock];
};

namespace
{
// Accepts a position only if 0 <= x' < width and 0 <= y' < height. A rejected one is
// moved to the padding below the image, column 0, where all four neighbours are 0 and
// the fractions come out 0: it interpolates to exactly 0, the value WarpImageI2 stores
// for it, and the later passes need no test.
inline void MoveRejected(const CPaddedSource& img, int nCount, CWarpBlock& block)
{
    const float fWidth = (float)img.nWidth;
    const float fHeight = (float)img.nHeight;
    for (int k = 0; k < nCount; k++)
    {
        const float fX = block.afMappedX[k];
        const float fY = block.afMappedY[k];
        // Written as acceptance tests so that a NaN coordinate is rejected; all four are
        // evaluated (&, not &&), so that the loop has no branch.
        const bool bInside = (fX >= 0) & (fX < fWidth) & (fY >= 0) & (fY < fHeight);
        block.afMappedX[k] = bInside ? fX : 0.0f;
        block.afMappedY[k] = bInside ? fY : fHeight;
    }
}

// The top-left neighbour and the fractions, as InterpolatePixel finds them: every
// position is non-negative now, so its floor is a cast.
inline void LocateNeighbours(const CPaddedSource& img, int nCount, CWarpBlock& block)
{
    const int nStride = img.nStride;
    for (int k = 0; k < nCount; k++)
    {
        const int nX = (int)block.afMappedX[k];
        const int nY = (int)block.afMappedY[k];
        block.anSource[k] = nX * nStride + nY;
        block.afDx[k] = block.afMappedX[k] - nX;
        block.afDy[k] = block.afMappedY[k] - nY;
    }
}

// The only reads at computed addresses, a pair of neighbours at a time. The padding
// stands in for the neighbours beyond the last column and row, and for all four of a
// rejected position.
inline void ReadNeighbours(const CPaddedSource& img, int nCount, CWarpBlock& block)
{
    const unsigned char* pData = img.pData;
    const int nStride = img.nStride;
    for (int k = 0; k < nCount; k++)
    {
        // One two-byte load per pair: on a little-endian machine the top byte is the low one.
        const unsigned char* pPixel = pData + block.anSource[k];
        __builtin_memcpy(&block.anLeftPair[k], pPixel, sizeof(unsigned short));
        __builtin_memcpy(&block.anRightPair[k], pPixel + nStride, sizeof(unsigned short));
    }
}

// InterpolatePixel's arithmetic, truncated as WarpImageI2 stores it, then ComputeStep's
// D = I1 - I2(W).
inline void Interpolate(const CWarpBlock& block, int nCount, const unsigned char* pI1, float* pD)
{
    for (int k = 0; k < nCount; k++)
    {
        const int nTopLeft = block.anLeftPair[k] & 0xFF;
        const int nBottomLeft = block.anLeftPair[k] >> 8;
        const int nTopRight = block.anRightPair[k] & 0xFF;
        const int nBottomRight = block.anRightPair[k] >> 8;
        const int nWarped =
            (int)InterpolateBilinear(block.afDx[k], block.afDy[k], nTopLeft, nTopRight, nBottomLeft, nBottomRight);
        pD[k] = (float)(pI1[k] - nWarped);
    }
}

// The passes for the n positions of a block that a model has mapped, into pD.
inline void ResampleMappedBlock(const CPaddedSource& img, int n, CWarpBlock& block, const unsigned char* pI1,
                                float* pD)
{
    MoveRejected(img, n, block);
    LocateNeighbours(img, n, block);
    ReadNeighbours(img, n, block);
    Interpolate(block, n, pI1, pD);
}
}
