// The face's walk over the weighted pixels in chunks of columns.
#include "ColumnWalk.h"

#include <algorithm>
#include <vector>

#include <opencv2/core.hpp>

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
    void operator()(int k, int, int, float, float fGx, float fGy)
    {
        pGx[k] = fGx;
        pGy[k] = fGy;
    }

    float* pGx;
    float* pGy;
};

// The rigid model's values into the packed arrays from a chunk's first index on.
struct CChunkRigidValues
{
    void operator()(int k, int x, int y, float, float fGx, float fGy)
    {
        RigidSteepestDescent((float)x, (float)y, fGx, fGy, pSD0[k], pSD1[k], pSD2[k]);
    }

    float* pSD0;
    float* pSD1;
    float* pSD2;
};

// The walk's view of the transposed copies for the columns [nLeft, nLeft + nWidth) of the
// area: a column's step is a copy's row step.
CWeightedPixelSource ChunkSource(const CTransposedImages& images, const CvRect& rect, int nLeft, int nWidth)
{
    return {(const char*)images.matConfMap.data, (int)images.matConfMap.elemSize(),
            (const char*)images.matI1.data,      (int)images.matI1.elemSize(),
            (const char*)images.matGradX.data,   (int)images.matGradX.elemSize(),
            (const char*)images.matGradY.data,   (int)images.matGradY.elemSize(),
            nLeft,                               rect.y,
            nWidth,                              rect.height,
            (int)images.matConfMap.step[0],      (int)images.matI1.step[0],
            (int)images.matGradX.step[0],        (int)images.matGradY.step[0]};
}
}

void WalkColumnsInChunks(const CTransposedImages& images, bool bRigid, CWeightedPixels& pixels)
{
    const CvRect rect = pixels.rectArea;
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
        const int nWidth = std::min(kChunkColumns, rect.x + rect.width - nLeft);
        const int k0 = vecStart[c];
        const CWeightedPixelArrays arrays = {pixels.vecX.data() + k0, pixels.vecY.data() + k0,
                                             pixels.vecW.data() + k0, pixels.vecI1.data() + k0};
        const CWeightedPixelSource src = ChunkSource(images, rect, nLeft, nWidth);
        if (bRigid)
        {
            CChunkRigidValues values = {pixels.SD(0) + k0, pixels.SD(1) + k0, pixels.SD(2) + k0};
            return WalkWeightedPixels(src, arrays, values);
        }
        CChunkGradients gradients = {pixels.vecGx.data() + k0, pixels.vecGy.data() + k0};
        WalkWeightedPixels(src, arrays, gradients);
    });
}
