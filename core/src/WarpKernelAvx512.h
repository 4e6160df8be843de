#pragma once

// The warp's kernel for the avx512 tier (AVX-512 F, BW, DQ, VL and VBMI): 16 pixels at a
// time in registers, in two passes over blocks of such groups, it does what the portable
// passes of ImageAlignerWarpPacked.cpp do, to the same bits, so that both give
// WarpImageI2's values. Compiled for those instructions alone; plain pointers only, so
// that the file shares no inline code with the portable ones.
#include "PaddedSource.h"

// The built-in rigid model's warp for the kernel, or a built-in matrix model's without
// perspective: the first two rows of its W, the weighted area's rows, and room for
// 2 * nRows products of W's entries and the rows.
struct CRigidWarp
{
    double adW[2][3];
    int nTop;
    int nRows;
    double* pRowProducts;
};

// What MarkInsideBlock gives for the positions the warp maps: the weights pW where all
// four neighbours lie in I2, 0 elsewhere, into pStepW, and the weight inside added to
// nInside.
struct CInsideMarks
{
    const unsigned char* pW;
    unsigned char* pStepW;
    long long nInside;
};

// Maps the nCount packed pixels (pX, pY) with the rigid model as its MapPixels does,
// resamples the padded I2 there and fills pD with I1 - I2(W), as WarpWeightedPixels does;
// marks the pixels inside into pMarks unless it is null. A matrix model's map without
// perspective, (W0 * x + W1 * y) + W2, is the rigid one with the operands of a product
// and of a sum swapped, which changes no bit; a position it makes infinite, NaN in
// MapMatrixPixels, fails the same ordered comparisons.
void WarpRigidPixelsAvx512(const CPaddedSource& img, const CRigidWarp& rigid, const float* pX, const float* pY,
                           const unsigned char* pI1, int nCount, float* pD, CInsideMarks* pMarks);

// The same for positions that a model has mapped already (NaN where it gave none).
void WarpMappedPixelsAvx512(const CPaddedSource& img, const float* pMappedX, const float* pMappedY,
                            const unsigned char* pI1, int nCount, float* pD);
