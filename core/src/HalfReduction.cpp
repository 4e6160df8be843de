// The pyramid's reduction of small images on the calling thread. Integer sums of the
// weights 1 4 6 4 1 in each direction and (sum + 128) >> 8, as OpenCV's, so any order
// of the sums gives its bytes.
#include "HalfReduction.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc/imgproc_c.h>

namespace
{
// Larger images go to cvPyrDown and its threads, where the work outweighs their start.
const int kMaxSerialPixels = 512 * 512;

// The five source indices of each reduced index, reflected at the ends as OpenCV's
// default border.
std::vector<int> TapIndices(int nSource, int nReduced)
{
    std::vector<int> vecTaps(5 * nReduced);
    for (int i = 0; i < nReduced; i++)
        for (int k = 0; k < 5; k++)
            vecTaps[5 * i + k] = cv::borderInterpolate(2 * i + k - 2, nSource, cv::BORDER_REFLECT_101);
    return vecTaps;
}

inline int Taps(int n0, int n1, int n2, int n3, int n4)
{
    return n0 + n4 + 4 * (n1 + n3) + 6 * n2;
}

// One reduced column's sum through the reflected indices.
inline int SumThroughTaps(const unsigned char* pRow, const int* pTap)
{
    return Taps(pRow[pTap[0]], pRow[pTap[1]], pRow[pTap[2]], pRow[pTap[3]], pRow[pTap[4]]);
}

// One source row's horizontal sums at the reduced columns: the inner ones, 1 to
// nInnerEnd - 1, straight from the row, the ends through the reflected indices.
void SumRow(const unsigned char* pRow, const std::vector<int>& vecTaps, int nWidth, int nReduced, int* pSums)
{
    const int nInnerEnd = std::max(1, std::min(nReduced, (nWidth - 1) / 2));
    pSums[0] = SumThroughTaps(pRow, &vecTaps[0]);
    for (int x = 1; x < nInnerEnd; x++)
    {
        const unsigned char* p = pRow + 2 * x - 2;
        pSums[x] = Taps(p[0], p[1], p[2], p[3], p[4]);
    }
    for (int x = nInnerEnd; x < nReduced; x++)
        pSums[x] = SumThroughTaps(pRow, &vecTaps[5 * x]);
}
}

void ReduceByHalf(const IplImage* pImgSrc, IplImage* pImgDst)
{
    const int nWidth = pImgSrc->width, nHeight = pImgSrc->height;
    if (nWidth * nHeight > kMaxSerialPixels)
        return cvPyrDown(pImgSrc, pImgDst, CV_GAUSSIAN_5x5);
    const int nReducedWidth = pImgDst->width, nReducedHeight = pImgDst->height;
    const std::vector<int> vecColumns = TapIndices(nWidth, nReducedWidth);
    const std::vector<int> vecRows = TapIndices(nHeight, nReducedHeight);
    std::vector<int> vecSums((size_t)nHeight * nReducedWidth);
    for (int y = 0; y < nHeight; y++)
        SumRow((const unsigned char*)pImgSrc->imageData + (size_t)y * pImgSrc->widthStep, vecColumns, nWidth,
               nReducedWidth, &vecSums[(size_t)y * nReducedWidth]);
    for (int y = 0; y < nReducedHeight; y++)
    {
        const int* pTap = &vecRows[5 * y];
        const int* pR0 = &vecSums[(size_t)pTap[0] * nReducedWidth];
        const int* pR1 = &vecSums[(size_t)pTap[1] * nReducedWidth];
        const int* pR2 = &vecSums[(size_t)pTap[2] * nReducedWidth];
        const int* pR3 = &vecSums[(size_t)pTap[3] * nReducedWidth];
        const int* pR4 = &vecSums[(size_t)pTap[4] * nReducedWidth];
        unsigned char* pOut = (unsigned char*)pImgDst->imageData + (size_t)y * pImgDst->widthStep;
        for (int x = 0; x < nReducedWidth; x++)
            pOut[x] = (unsigned char)((Taps(pR0[x], pR1[x], pR2[x], pR3[x], pR4[x]) + 128) >> 8);
    }
}
