#pragma once

// Precompute's pass of the gradients (ImageAlignerPrecompute.cpp), written once for the
// portable file and the avx2 one, which compiles it for its instructions: in an unnamed
// namespace, so that each file has a copy of its own and neither can stand in for the
// other at link time; plain pointers only.
#include <cstddef>

// I1 (top-left origin, no region of interest), the two float gradient images, a scratch
// of 2 * (nWidth + 2) ints and the rows [nFirstRow, nEndRow) to compute.
struct CGradientImages
{
    const char* pI1;
    int nWidth;
    int nHeight;
    int nI1Step;
    char* pGradX;
    int nGradXStep;
    char* pGradY;
    int nGradYStep;
    int* pScratch;
    int nFirstRow;
    int nEndRow;
};

namespace
{
// Sobel's 3 x 3 kernel times 1/8 gives a gradient of 1 on a ramp of one level per pixel.
const float kGradientScale = 0.125f;

// The 3 x 3 Sobel derivatives in x and y with the border replicated, scaled by 1/8:
// what cvSobel with aperture 3 followed by cvConvertScale by 1/8 gives, in one pass over
// I1 for both. Every value on the way is an integer below 2^11 in magnitude, and the
// scaled one a multiple of 1/8, all exact in float: no rounding happens in either form,
// so that the results are the same bits. Separable: the vertical pass per row, then the
// horizontal one, where replicating the vertical sums replicates the border columns.
inline void SobelGradients(const CGradientImages& g)
{
    const int nWidth = g.nWidth;
    const int nHeight = g.nHeight;
    // Column sums of the row above, the row itself twice and the row below (for gx), and
    // the row below minus the row above (for gy), one column of margin on each side.
    int* pSmooth = g.pScratch;
    int* pDiff = pSmooth + nWidth + 2;
    for (int y = g.nFirstRow; y < g.nEndRow; y++)
    {
        const unsigned char* pAbove = (const unsigned char*)g.pI1 + (size_t)(y > 0 ? y - 1 : 0) * g.nI1Step;
        const unsigned char* pRow = (const unsigned char*)g.pI1 + (size_t)y * g.nI1Step;
        const unsigned char* pBelow = (const unsigned char*)g.pI1 + (size_t)(y < nHeight - 1 ? y + 1 : y) * g.nI1Step;
        for (int x = 0; x < nWidth; x++)
        {
            pSmooth[x + 1] = pAbove[x] + 2 * pRow[x] + pBelow[x];
            pDiff[x + 1] = pBelow[x] - pAbove[x];
        }
        pSmooth[0] = pSmooth[1];
        pDiff[0] = pDiff[1];
        pSmooth[nWidth + 1] = pSmooth[nWidth];
        pDiff[nWidth + 1] = pDiff[nWidth];
        float* pGx = (float*)(g.pGradX + (size_t)y * g.nGradXStep);
        float* pGy = (float*)(g.pGradY + (size_t)y * g.nGradYStep);
        for (int x = 0; x < nWidth; x++)
        {
            pGx[x] = (float)(pSmooth[x + 2] - pSmooth[x]) * kGradientScale;
            pGy[x] = (float)(pDiff[x] + 2 * pDiff[x + 1] + pDiff[x + 2]) * kGradientScale;
        }
    }
}
}
