#pragma once

// Precompute's walk over the weighted pixels and what its rigid pass fills, in plain
// pointers: the walk is shared by the portable file and the avx2 one, so it is kept in
// an unnamed namespace, a copy of its own in each, and neither copy can stand in for the
// other at link time. No OpenCV header or standard container, whose inline code the
// vector file would compile for its instructions.
#include <cstddef>

// The images' rows and the smallest rectangle that holds every weighted pixel. Each
// image's steps are the bytes from a row to the next (nConfMapStep...) and from a column
// to the next (nConfMapXStep...): an image's own steps, or a transposed copy's, whose
// columns lie along its rows so that the walk reads it in memory order.
struct CWeightedPixelSource
{
    const char* pConfMap;
    int nConfMapStep;
    const char* pI1;
    int nI1Step;
    const char* pGradX;
    int nGradXStep;
    const char* pGradY;
    int nGradYStep;
    int nLeft;
    int nTop;
    int nWidth;
    int nHeight;
    int nConfMapXStep;
    int nI1XStep;
    int nGradXXStep;
    int nGradYXStep;
};

// The packed arrays that the walk fills: positions, weights, I1 values (bytes).
struct CWeightedPixelArrays
{
    float* pX;
    float* pY;
    unsigned char* pW;
    unsigned char* pI1;
};

// The rest of what the built-in rigid model's pass fills: the packed gradients (which the
// avx2 pass reads back a group at a time), the steepest-descent values and the three
// images of them (floats, one row step; null images are not written).
struct CRigidPassTargets
{
    float* pGx;
    float* pGy;
    float* pSD0;
    float* pSD1;
    float* pSD2;
    char* pImage0;
    char* pImage1;
    char* pImage2;
    int nImageStep;
};

// The Hessian's six sums of the rigid model, (i, j) for i <= j.
struct CRigidHessianSums
{
    float fH00;
    float fH01;
    float fH02;
    float fH11;
    float fH12;
    float fH22;
};

namespace
{
// The pixels where ConfMap is non-zero with their positions, weights and I1 values, in
// the packed order: the area's columns from left to right, each from top to bottom.
// gradients(k, x, y, fW, fGx, fGy) takes each pixel's gradients.
template <class TGradients>
void WalkWeightedPixels(const CWeightedPixelSource& src, const CWeightedPixelArrays& arrays, TGradients& gradients)
{
    // The fields in locals, which the stores cannot be taken to change.
    float* pX = arrays.pX;
    float* pY = arrays.pY;
    unsigned char* pWeight = arrays.pW;
    unsigned char* pValueI1 = arrays.pI1;
    const int nConfMapStep = src.nConfMapStep;
    const int nI1Step = src.nI1Step;
    const int nGxStep = src.nGradXStep;
    const int nGyStep = src.nGradYStep;
    const int nLeft = src.nLeft;
    const int nTop = src.nTop;
    const int nRight = src.nLeft + src.nWidth;
    const int nBottom = src.nTop + src.nHeight;
    int k = 0;
    for (int x = nLeft; x < nRight; x++)
    {
        const float fX = (float)x;
        // The column's pixels, walked down from the area's top row.
        const char* pConfMap = src.pConfMap + (size_t)nTop * nConfMapStep + (size_t)x * src.nConfMapXStep;
        const char* pI1 = src.pI1 + (size_t)nTop * nI1Step + (size_t)x * src.nI1XStep;
        const char* pGx = src.pGradX + (size_t)nTop * nGxStep + (size_t)x * src.nGradXXStep;
        const char* pGy = src.pGradY + (size_t)nTop * nGyStep + (size_t)x * src.nGradYXStep;
        for (int y = nTop; y < nBottom; y++, pConfMap += nConfMapStep, pI1 += nI1Step, pGx += nGxStep, pGy += nGyStep)
        {
            const unsigned char uW = *(const unsigned char*)pConfMap;
            if (uW == 0)
                continue;
            const float fY = (float)y;
            pX[k] = fX;
            pY[k] = fY;
            pWeight[k] = uW;
            pValueI1[k] = *(const unsigned char*)pI1;
            gradients(k, x, y, (float)uW, *(const float*)pGx, *(const float*)pGy);
            k++;
        }
    }
}
}
