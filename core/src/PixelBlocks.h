#pragma once

// The face's fixed blocks of the packed pixels: consecutive runs of the walk's order,
// kPixelBlock pixels each (the last one shorter), so that their boundaries depend on the
// weighted pixels alone, never on the thread count. Each block's sums are kept apart and
// added in block order from the first block's, which makes every result the same for any
// number of threads, and an image of one block get the bits of the pixel-order sums.
#include <functional>

#include <opencv2/core.hpp>

// A multiple of every pass's own block (256 warp pixels, 16-pixel vector groups), so
// that a block's passes group its pixels as one pass over all of them would.
const int kPixelBlock = 1 << 16;

inline int PixelBlockCount(int nCount)
{
    return (nCount + kPixelBlock - 1) / kPixelBlock;
}

inline int PixelBlockBegin(int nBlock)
{
    return nBlock * kPixelBlock;
}

inline int PixelBlockLength(int nBlock, int nCount)
{
    const int nRest = nCount - PixelBlockBegin(nBlock);
    return nRest < kPixelBlock ? nRest : kPixelBlock;
}

// Runs fnBlock(b) for every b in [0, nBlocks): with nThreads 1 in a loop on the calling
// thread; otherwise through cv::parallel_for_ in stripes, each a contiguous range of
// blocks, one stripe per block for nThreads 0 (all cores) and min(nThreads, nBlocks)
// stripes for more. The first exception that a block throws reaches the caller once
// every stripe has ended.
void RunPixelBlocks(int nBlocks, int nThreads, const std::function<void(int)>& fnBlock);

// matSource transposed into matTarget (of the transposed size and type): in one call for
// nThreads 1, otherwise a band of 64 of its rows at a time on nThreads threads as
// RunPixelBlocks takes them.
void TransposeInBands(const cv::Mat& matSource, cv::Mat& matTarget, int nThreads);
