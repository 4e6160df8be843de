// The face's walk over the weighted pixels in chunks of columns.
#include "ColumnWalk.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "GradientPass.h"
#include "PixelBlocks.h"
#include "PixelExpressions.h"
#include "WeightedPixelWalk.h"

namespace
{
// Columns per chunk: enough to amortise a task, few enough for every core to get some.
const int kChunkColumns = 32;

// The gradients into the packed arrays from a chunk's first index on.
struct CChunkGradients
{
    void Column(int, int, int, const float*, const float*) {}

    void operator()(int k, int, float fGx, float fGy)
    {
        pGx[k] = fGx;
        pGy[k] = fGy;
    }

    // The values of a column's n rows, all weighted, from k on.
    void Run(int k, int n, const float* pColumnGx, const float* pColumnGy)
    {
        std::copy(pColumnGx, pColumnGx + n, pGx + k);
        std::copy(pColumnGy, pColumnGy + n, pGy + k);
    }

    float* pGx;
    float* pGy;
};

// The rigid model's values (RigidSteepestDescent) into the packed arrays from a chunk's
// first index on: SD_0 of a column's rows in a loop that vectorizes, then each weighted
// pixel's. SD_1 and SD_2 are gx and gy to the bit: 1 * g + 0 * g' is g for a finite g
// that is not -0, and the Sobel gradients are multiples of 1/8, +0 for a zero sum.
struct CChunkRigidValues
{
    void Column(int x, int nTop, int nBottom, const float* pGx, const float* pGy)
    {
        const float fX = (float)x;
        for (int y = nTop; y < nBottom; y++)
            pColumnSD0[y - nTop] = SteepestDescentValue(-(float)y, fX, pGx[y - nTop], pGy[y - nTop]);
    }

    void operator()(int k, int i, float fGx, float fGy)
    {
        pSD0[k] = pColumnSD0[i];
        pSD1[k] = fGx;
        pSD2[k] = fGy;
    }

    void Run(int k, int n, const float* pColumnGx, const float* pColumnGy)
    {
        std::copy(pColumnSD0, pColumnSD0 + n, pSD0 + k);
        std::copy(pColumnGx, pColumnGx + n, pSD1 + k);
        std::copy(pColumnGy, pColumnGy + n, pSD2 + k);
    }

    float* pSD0;
    float* pSD1;
    float* pSD2;
    // A column's SD_0, one per row of the area.
    float* pColumnSD0;
};

// The index i clamped to [0, nCount): the border replicated as Sobel's.
inline int Clamped(int i, int nCount)
{
    return i < 0 ? 0 : (i >= nCount ? nCount - 1 : i);
}

// A column of I1, a row of the strip, and the columns left and right of it, the image's
// border replicated.
struct CColumnNeighbours
{
    const unsigned char* pLeft;
    const unsigned char* pColumn;
    const unsigned char* pRight;
};

// I1's Sobel gradients scaled by 1/8 (GradientPass.h) at row y of a column, from the rows
// nUp and nDown: each sum of the 3 x 3 neighbours is an integer below 2^11 and its scaled
// float exact, so that every gradient is the bits of the gradient image's.
inline void SobelAt(const CColumnNeighbours& c, int y, int nUp, int nDown, float& fGx, float& fGy)
{
    const int nSmoothRight = c.pRight[nUp] + 2 * c.pRight[y] + c.pRight[nDown];
    const int nSmoothLeft = c.pLeft[nUp] + 2 * c.pLeft[y] + c.pLeft[nDown];
    const int nDiff = (c.pLeft[nDown] - c.pLeft[nUp]) + 2 * (c.pColumn[nDown] - c.pColumn[nUp]) +
                      (c.pRight[nDown] - c.pRight[nUp]);
    fGx = (float)(nSmoothRight - nSmoothLeft) * kGradientScale;
    fGy = (float)nDiff * kGradientScale;
}

// The gradients of the rows [nTop, nBottom) of a column into pGx and pGy from index 0, the
// image's first and last rows (nRows of them) with the border replicated; the rows between
// in a loop that vectorizes.
void ColumnGradients(const CColumnNeighbours& c, int nRows, int nTop, int nBottom, float* pGx, float* pGy)
{
    const int nFirst = std::max(nTop, 1);
    const int nEnd = std::min(nBottom, nRows - 1);
    for (int y = nTop; y < std::min(nFirst, nBottom); y++)
        SobelAt(c, y, Clamped(y - 1, nRows), Clamped(y + 1, nRows), pGx[y - nTop], pGy[y - nTop]);
    for (int y = nFirst; y < nEnd; y++)
        SobelAt(c, y, y - 1, y + 1, pGx[y - nTop], pGy[y - nTop]);
    for (int y = std::max(nEnd, nFirst); y < nBottom; y++)
        SobelAt(c, y, Clamped(y - 1, nRows), Clamped(y + 1, nRows), pGx[y - nTop], pGy[y - nTop]);
}

// A chunk's columns of I1 and ConfMap, transposed: I1's with a column on each side and a
// row above and below the area where the image has them, which its gradients take;
// ConfMap's over the area's rows. A chunk's copies are small enough to stay in the cache
// and to need no fresh pages of their own. Then a column's gradients and SD_0, one per
// row of the area; one thread's chunks share the storage.
struct CTransposedStrip
{
    cv::Mat matI1;
    cv::Mat matConfMap;
    int nFirstColumn = 0;
    int nFirstRow = 0;
    std::vector<float> vecGx;
    std::vector<float> vecGy;
    std::vector<float> vecSD0;
};

void MakeStrip(const IplImage* pImgI1, const IplImage* pImgConfMap, const CvRect& rect, int nLeft, int nWidth,
               CTransposedStrip& strip)
{
    strip.nFirstColumn = std::max(nLeft - 1, 0);
    strip.nFirstRow = std::max(rect.y - 1, 0);
    const cv::Range columns(strip.nFirstColumn, std::min(nLeft + nWidth + 1, pImgI1->width));
    const cv::Range rows(strip.nFirstRow, std::min(rect.y + rect.height + 1, pImgI1->height));
    cv::transpose(cv::cvarrToMat(pImgI1)(rows, columns), strip.matI1);
    cv::transpose(cv::cvarrToMat(pImgConfMap)(cv::Range(rect.y, rect.y + rect.height), cv::Range(nLeft, nLeft + nWidth)),
                  strip.matConfMap);
    strip.vecGx.resize(rect.height);
    strip.vecGy.resize(rect.height);
    strip.vecSD0.resize(rect.height);
}

// Whether none of n weights is 0, in a loop that vectorizes.
bool AllWeighted(const unsigned char* pWeights, int n)
{
    unsigned char uLeast = 255;
    for (int i = 0; i < n; i++)
        uLeast = std::min(uLeast, pWeights[i]);
    return uLeast > 0;
}

// A column of n weighted pixels from row nTop on: positions, weights and I1 values, in
// loops that vectorize.
void StoreColumn(float fX, int nTop, int n, const unsigned char* pWeights, const unsigned char* pI1, float* pX,
                 float* pY, unsigned char* pW, unsigned char* pValueI1)
{
    std::fill(pX, pX + n, fX);
    for (int i = 0; i < n; i++)
        pY[i] = (float)(nTop + i);
    std::copy(pWeights, pWeights + n, pW);
    std::copy(pI1, pI1 + n, pValueI1);
}

// The weighted pixels of the area's columns [nLeft, nLeft + nWidth), from the packed index
// 0 of arrays on, in the walk's order (WeightedPixelWalk.h), with I1's gradients computed
// a column at a time from the strip. The strip holds every neighbour of the area's pixels
// that the whole image has, so that clamping to it replicates the image's border.
// Returns the number of pixels walked.
template <class TGradients>
int WalkChunk(CTransposedStrip& strip, const CvRect& rect, int nLeft, int nWidth,
              const CWeightedPixelArrays& arrays, TGradients& gradients)
{
    const int nColumns = strip.matI1.rows;
    const int nRows = strip.matI1.cols;
    // The area's rows in the strip's rows.
    const int nTop = rect.y - strip.nFirstRow;
    const int nBottom = nTop + rect.height;
    float* pGx = strip.vecGx.data();
    float* pGy = strip.vecGy.data();
    // The arrays in locals, which the byte stores cannot be taken to change.
    float* pX = arrays.pX;
    float* pY = arrays.pY;
    unsigned char* pW = arrays.pW;
    unsigned char* pValueI1 = arrays.pI1;
    int k = 0;
    for (int x = nLeft; x < nLeft + nWidth; x++)
    {
        const float fX = (float)x;
        const unsigned char* pConfMap = strip.matConfMap.ptr<unsigned char>(x - nLeft);
        const int nColumn = x - strip.nFirstColumn;
        const CColumnNeighbours column = {strip.matI1.ptr<unsigned char>(Clamped(nColumn - 1, nColumns)),
                                          strip.matI1.ptr<unsigned char>(nColumn),
                                          strip.matI1.ptr<unsigned char>(Clamped(nColumn + 1, nColumns))};
        ColumnGradients(column, nRows, nTop, nBottom, pGx, pGy);
        gradients.Column(x, rect.y, rect.y + rect.height, pGx, pGy);
        const unsigned char* pI1 = column.pColumn + nTop;
        if (AllWeighted(pConfMap, rect.height))
        {
            StoreColumn(fX, rect.y, rect.height, pConfMap, pI1, pX + k, pY + k, pW + k, pValueI1 + k);
            gradients.Run(k, rect.height, pGx, pGy);
            k += rect.height;
            continue;
        }
        for (int i = 0; i < rect.height; i++)
        {
            const unsigned char uW = pConfMap[i];
            if (uW == 0)
                continue;
            gradients(k, i, pGx[i], pGy[i]);
            pX[k] = fX;
            pY[k] = (float)(rect.y + i);
            pW[k] = uW;
            pValueI1[k] = pI1[i];
            k++;
        }
    }
    return k;
}

// The chunk's pass with the rigid model's values or with the gradients, from index k0 on,
// over its strip.
int WalkChunkFrom(const IplImage* pImgI1, const IplImage* pImgConfMap, bool bRigid, CWeightedPixels& pixels,
                  int nLeft, int nWidth, int k0, CTransposedStrip& strip)
{
    MakeStrip(pImgI1, pImgConfMap, pixels.rectArea, nLeft, nWidth, strip);
    const CWeightedPixelArrays arrays = {pixels.vecX.data() + k0, pixels.vecY.data() + k0,
                                         pixels.vecW.data() + k0, pixels.vecI1.data() + k0};
    if (bRigid)
    {
        CChunkRigidValues values = {pixels.SD(0) + k0, pixels.SD(1) + k0, pixels.SD(2) + k0, strip.vecSD0.data()};
        return WalkChunk(strip, pixels.rectArea, nLeft, nWidth, arrays, values);
    }
    CChunkGradients gradients = {pixels.vecGx.data() + k0, pixels.vecGy.data() + k0};
    return WalkChunk(strip, pixels.rectArea, nLeft, nWidth, arrays, gradients);
}
}

void WalkColumnsInChunks(const IplImage* pImgI1, const IplImage* pImgConfMap, bool bRigid, CWeightedPixels& pixels)
{
    const CvRect rect = pixels.rectArea;
    const int nChunks = (rect.width + kChunkColumns - 1) / kChunkColumns;
    const auto fnLeft = [&rect](int c) { return rect.x + c * kChunkColumns; };
    const auto fnWidth = [&rect, &fnLeft](int c) { return std::min(kChunkColumns, rect.x + rect.width - fnLeft(c)); };
    // One thread walks the chunks in turn, each from where the last one ended, over one
    // strip's storage.
    if (pixels.nThreads == 1)
    {
        CTransposedStrip strip;
        int k = 0;
        for (int c = 0; c < nChunks; c++)
            k += WalkChunkFrom(pImgI1, pImgConfMap, bRigid, pixels, fnLeft(c), fnWidth(c), k, strip);
        return;
    }
    // The weighted pixels of each chunk, then the index where each one starts.
    const cv::Mat matConfMap = cv::cvarrToMat(pImgConfMap);
    std::vector<int> vecStart(nChunks + 1, 0);
    RunPixelBlocks(nChunks, pixels.nThreads, [&](int c) {
        vecStart[c + 1] = cv::countNonZero(matConfMap(cv::Range(rect.y, rect.y + rect.height),
                                                      cv::Range(fnLeft(c), fnLeft(c) + fnWidth(c))));
    });
    for (int c = 0; c < nChunks; c++)
        vecStart[c + 1] += vecStart[c];
    RunPixelBlocks(nChunks, pixels.nThreads, [&](int c) {
        CTransposedStrip strip;
        WalkChunkFrom(pImgI1, pImgConfMap, bRigid, pixels, fnLeft(c), fnWidth(c), vecStart[c], strip);
    });
}
