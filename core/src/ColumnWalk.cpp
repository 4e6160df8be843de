// The face's walk over the weighted pixels in chunks of columns.
#include "ColumnWalk.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

#include "GradientPass.h"
#include "HugePages.h"
#include "PixelBlocks.h"
#include "PixelExpressions.h"
#include "TransposedImages.h"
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
        float* pColumnSD0 = vecColumnSD0.data();
        for (int y = nTop; y < nBottom; y++)
            pColumnSD0[y - nTop] = SteepestDescentValue(-(float)y, fX, pGx[y - nTop], pGy[y - nTop]);
    }

    void operator()(int k, int i, float fGx, float fGy)
    {
        pSD0[k] = vecColumnSD0[i];
        pSD1[k] = fGx;
        pSD2[k] = fGy;
    }

    float* pSD0;
    float* pSD1;
    float* pSD2;
    std::vector<float> vecColumnSD0;
};

// The index i clamped to [0, nCount): the border replicated as Sobel's.
inline int Clamped(int i, int nCount)
{
    return i < 0 ? 0 : (i >= nCount ? nCount - 1 : i);
}

// A column of the transposed I1 and its neighbours, the rows above and below of y.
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

// The weighted pixels of the area's columns [nLeft, nLeft + nWidth), from the packed index
// 0 of arrays on, in the walk's order (WeightedPixelWalk.h), with I1's gradients computed
// a column at a time from the transposed I1. The walked part holds every neighbour of the
// area's pixels that the whole image has, so that clamping to it replicates the image's
// border. Returns the number of pixels walked.
template <class TGradients>
int WalkChunk(const CTransposedImages& images, const CvRect& rect, int nLeft, int nWidth,
              const CWeightedPixelArrays& arrays, TGradients& gradients)
{
    const int nColumns = images.matI1.rows;
    const int nRows = images.matI1.cols;
    const int nTop = rect.y;
    const int nBottom = rect.y + rect.height;
    std::vector<float> vecGx(rect.height);
    std::vector<float> vecGy(rect.height);
    int k = 0;
    for (int x = nLeft; x < nLeft + nWidth; x++)
    {
        const float fX = (float)x;
        const unsigned char* pConfMap = images.matConfMap.ptr<unsigned char>(x);
        const CColumnNeighbours column = {images.matI1.ptr<unsigned char>(Clamped(x - 1, nColumns)),
                                          images.matI1.ptr<unsigned char>(x),
                                          images.matI1.ptr<unsigned char>(Clamped(x + 1, nColumns))};
        ColumnGradients(column, nRows, nTop, nBottom, vecGx.data(), vecGy.data());
        gradients.Column(x, nTop, nBottom, vecGx.data(), vecGy.data());
        for (int y = nTop; y < nBottom; y++)
        {
            const unsigned char uW = pConfMap[y];
            if (uW == 0)
                continue;
            arrays.pX[k] = fX;
            arrays.pY[k] = (float)y;
            arrays.pW[k] = uW;
            arrays.pI1[k] = column.pColumn[y];
            gradients(k, y - nTop, vecGx[y - nTop], vecGy[y - nTop]);
            k++;
        }
    }
    return k;
}

// The chunk's pass with the rigid model's values or with the gradients, from index k0 on.
int WalkChunkFrom(const CTransposedImages& images, bool bRigid, CWeightedPixels& pixels, int nLeft, int nWidth,
                  int k0)
{
    const CWeightedPixelArrays arrays = {pixels.vecX.data() + k0, pixels.vecY.data() + k0,
                                         pixels.vecW.data() + k0, pixels.vecI1.data() + k0};
    if (bRigid)
    {
        CChunkRigidValues values = {pixels.SD(0) + k0, pixels.SD(1) + k0, pixels.SD(2) + k0,
                                    std::vector<float>(pixels.rectArea.height)};
        return WalkChunk(images, pixels.rectArea, nLeft, nWidth, arrays, values);
    }
    CChunkGradients gradients = {pixels.vecGx.data() + k0, pixels.vecGy.data() + k0};
    return WalkChunk(images, pixels.rectArea, nLeft, nWidth, arrays, gradients);
}

// Creates mat as rows x cols of a type, its storage advised for huge pages before the
// first touch.
void CreateAdvised(cv::Mat& mat, int nRows, int nCols, int nType)
{
    mat.create(nRows, nCols, nType);
    AdviseHugePages(mat.data, mat.total() * mat.elemSize());
}

// I1 and ConfMap transposed, on nThreads threads. Only the top-left part that the walk
// reads is copied, up to one pixel past the area's last column and row inside the images,
// which keeps a pixel's offset and holds every neighbour that the area's gradients take.
void MakeTransposedImages(const IplImage* pImgI1, const IplImage* pImgConfMap, const CvRect& rect, int nThreads,
                          CTransposedImages& images)
{
    const cv::Rect rectWalked(0, 0, std::min(pImgConfMap->width, rect.x + rect.width + 1),
                              std::min(pImgConfMap->height, rect.y + rect.height + 1));
    const cv::Mat matI1 = cv::cvarrToMat(pImgI1)(rectWalked);
    CreateAdvised(images.matI1, matI1.cols, matI1.rows, CV_8UC1);
    CreateAdvised(images.matConfMap, matI1.cols, matI1.rows, CV_8UC1);
    TransposeInBands(matI1, images.matI1, nThreads);
    TransposeInBands(cv::cvarrToMat(pImgConfMap)(rectWalked), images.matConfMap, nThreads);
}
}

void WalkColumnsInChunks(const IplImage* pImgI1, const IplImage* pImgConfMap, bool bRigid, CWeightedPixels& pixels)
{
    const CvRect rect = pixels.rectArea;
    CTransposedImages images;
    MakeTransposedImages(pImgI1, pImgConfMap, rect, pixels.nThreads, images);
    // One thread walks the area in one pass: the chunks' counts only place them apart.
    if (pixels.nThreads == 1)
    {
        WalkChunkFrom(images, bRigid, pixels, rect.x, rect.width, 0);
        return;
    }
    const int nChunks = (rect.width + kChunkColumns - 1) / kChunkColumns;
    // The weighted pixels of each chunk, then the index where each one starts.
    std::vector<int> vecStart(nChunks + 1, 0);
    RunPixelBlocks(nChunks, pixels.nThreads, [&](int c) {
        const int nLeft = rect.x + c * kChunkColumns;
        const int nRight = std::min(nLeft + kChunkColumns, rect.x + rect.width);
        vecStart[c + 1] = cv::countNonZero(images.matConfMap(cv::Range(nLeft, nRight), cv::Range(rect.y, rect.y + rect.height)));
    });
    for (int c = 0; c < nChunks; c++)
        vecStart[c + 1] += vecStart[c];
    RunPixelBlocks(nChunks, pixels.nThreads, [&](int c) {
        const int nLeft = rect.x + c * kChunkColumns;
        WalkChunkFrom(images, bRigid, pixels, nLeft, std::min(kChunkColumns, rect.x + rect.width - nLeft), vecStart[c]);
    });
}
