// Register's resampling of I2 at the packed pixels, the fast twin of WarpImageI2
// (ImageAlignerWarp.cpp), in passes that each do one kind of work: mapping, locating
// the neighbours, reading them, interpolating (WarpPasses.h; the avx2 tier runs them
// compiled for its instructions). The avx512 tier runs the kernel of WarpKernelAvx512.cpp
// instead: all of it for the built-in model, the passes after the mapping for other models.
#include <cmath>
#include <vector>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "MatrixModelPasses.h"
#include "PhaseTimer.h"
#include "PixelBlocks.h"
#include "WarpKernelAvx512.h"
#include "WarpPasses.h"
#include "WarpPassesAvx2.h"

namespace
{
// A pixel that the model does not map gets a NaN position, which the acceptance test
// rejects, as WarpImageI2 leaves such a pixel at 0.
void MapPixels(const CPixelMappingModel* pModel, const float* pX, const float* pY, int nCount, CWarpBlock& block)
{
    // The built-in models map all pixels in one direct call; any other model, derived
    // ones included, is asked pixel by pixel through its virtual MapPixel.
    if (const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel))
    {
        pRigid->MapPixels(nCount, pX, pY, block.afMappedX, block.afMappedY);
        return;
    }
    if (const CMatrixWarpModel* pMatrix = AsBuiltInMatrixModel(pModel))
        return MapMatrixPixels(*pMatrix, nCount, pX, pY, block.afMappedX, block.afMappedY);
    for (int k = 0; k < nCount; k++)
    {
        CvPoint2D32f ptDst;
        const bool bMapped = pModel->MapPixel(cvPoint2D32f(pX[k], pY[k]), ptDst);
        block.afMappedX[k] = bMapped ? ptDst.x : NAN;
        block.afMappedY[k] = bMapped ? ptDst.y : NAN;
    }
}

CPaddedSource SourceOf(const CPaddedImage& img)
{
    return {img.vecData.data(), img.nStride, img.nWidth, img.nHeight};
}

// The AVX-512 kernel's warp from the first two rows of W, with room for its tables at
// pRowProducts (2 * rectArea.height doubles).
CRigidWarp KernelWarpOf(const double adW[6], const CWeightedPixels& pixels, double* pRowProducts)
{
    CRigidWarp warp;
    for (int nRow = 0; nRow < 2; nRow++)
        for (int nCol = 0; nCol < 3; nCol++)
            warp.adW[nRow][nCol] = adW[3 * nRow + nCol];
    warp.nTop = pixels.rectArea.y;
    warp.nRows = pixels.rectArea.height;
    warp.pRowProducts = pRowProducts;
    return warp;
}

// The rows of W that the AVX-512 kernel maps with: the rigid model's, or a built-in
// matrix model's without perspective, as MapMatrixBlock tells them apart; false for any
// other model.
bool KernelRowsOf(const CPixelMappingModel* pModel, double adW[9])
{
    if (const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel))
    {
        for (int i = 0; i < 6; i++)
            adW[i] = CV_MAT_ELEM(*pRigid->pMatW, float, i / 3, i % 3);
        return true;
    }
    const CMatrixWarpModel* pMatrix = AsBuiltInMatrixModel(pModel);
    if (pMatrix == NULL)
        return false;
    pMatrix->GetWarpMatrix(adW);
    return adW[6] == 0 && adW[7] == 0 && adW[8] == 1;
}

// The AVX-512 kernel's warp of the nCount pixels from k0 on, with its tables at
// pRowProducts; returns the weight inside when bMarkInside, which also fills their
// vecStepW.
int64_t WarpKernelRange(const CPaddedImage& imgI2, const double adW[9], CWeightedPixels& pixels, bool bMarkInside,
                        int k0, int nCount, double* pRowProducts)
{
    CInsideMarks marks = {nullptr, nullptr, 0};
    if (bMarkInside)
        marks = {pixels.vecW.data() + k0, pixels.vecStepW.data() + k0, 0};
    WarpRigidPixelsAvx512(SourceOf(imgI2), KernelWarpOf(adW, pixels, pRowProducts), pixels.vecX.data() + k0,
                          pixels.vecY.data() + k0, pixels.vecI1.data() + k0, nCount, pixels.vecD.data() + k0,
                          bMarkInside ? &marks : nullptr);
    return marks.nInside;
}

// The warp of the nCount pixels from k0 on, a block of kWarpBlock at a time; returns the
// weight inside when bMarkInside, which also fills their vecStepW.
int64_t WarpMappedRange(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels,
                        bool bMarkInside, int k0, int nCount)
{
    const CpuTier tier = ActiveTier();
    const CPaddedSource src = SourceOf(imgI2);
    const float* pX = pixels.vecX.data() + k0;
    const float* pY = pixels.vecY.data() + k0;
    const unsigned char* pI1 = pixels.vecI1.data() + k0;
    float* pD = pixels.vecD.data() + k0;
    int64_t nInside = 0;
    CWarpBlock block;
    for (int k = 0; k < nCount; k += kWarpBlock)
    {
        const int n = nCount - k < kWarpBlock ? nCount - k : kWarpBlock;
        MapPixels(pModel, pX + k, pY + k, n, block);
        if (bMarkInside)
            nInside += MarkInsideBlock(imgI2, n, block.afMappedX, block.afMappedY, pixels.vecW.data() + k0 + k,
                                       pixels.vecStepW.data() + k0 + k);
        if (tier >= CpuTier::Avx512)
            WarpMappedPixelsAvx512(src, block.afMappedX, block.afMappedY, pI1 + k, n, pD + k);
        else if (tier >= CpuTier::Avx2)
            ResampleMappedBlockAvx2(src, n, block, pI1 + k, pD + k);
        else
            ResampleMappedBlock(src, n, block, pI1 + k, pD + k);
    }
    return nInside;
}

// The face's warp: each block on its own, with its own kernel tables; the weights inside
// are integers, so their sum is the same in any order.
int64_t WarpBlocks(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, const double* pKernelW,
                   CWeightedPixels& pixels, bool bMarkInside)
{
    const int nCount = pixels.Count();
    const int nBlocks = PixelBlockCount(nCount);
    const size_t nTable = pKernelW != nullptr ? 2 * (size_t)pixels.rectArea.height : 0;
    pixels.vecBlockRowProducts.resize(nTable * nBlocks);
    std::vector<int64_t> vecInside(nBlocks, 0);
    RunPixelBlocks(nBlocks, pixels.nThreads, [&](int b) {
        const int k0 = PixelBlockBegin(b), n = PixelBlockLength(b, nCount);
        vecInside[b] = pKernelW != nullptr ? WarpKernelRange(imgI2, pKernelW, pixels, bMarkInside, k0, n,
                                                             pixels.vecBlockRowProducts.data() + nTable * b)
                                           : WarpMappedRange(imgI2, pModel, pixels, bMarkInside, k0, n);
    });
    int64_t nInside = 0;
    for (int64_t nBlockInside : vecInside)
        nInside += nBlockInside;
    return nInside;
}
}

void WarpWeightedPixels(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels,
                        bool bMarkInside)
{
    REGCORE_TIME_PHASE(Warp);
    pixels.bInsideMarked = false;
    const int nCount = pixels.Count();
    const unsigned char* pI1 = pixels.vecI1.data();
    float* pD = pixels.vecD.data();
    if (!imgI2.bUsable)
    {
        for (int k = 0; k < nCount; k++)
            pD[k] = (float)pI1[k];
        return;
    }
    double adW[9];
    const bool bKernel = ActiveTier() >= CpuTier::Avx512 && KernelRowsOf(pModel, adW);
    if (bMarkInside)
        pixels.vecStepW.resize(nCount);
    if (pixels.bBlocked)
        pixels.nInsideWeight = WarpBlocks(imgI2, pModel, bKernel ? adW : nullptr, pixels, bMarkInside);
    else if (bKernel)
    {
        pixels.vecRowProducts.resize(2 * (size_t)pixels.rectArea.height);
        pixels.nInsideWeight =
            WarpKernelRange(imgI2, adW, pixels, bMarkInside, 0, nCount, pixels.vecRowProducts.data());
    }
    else
        pixels.nInsideWeight = WarpMappedRange(imgI2, pModel, pixels, bMarkInside, 0, nCount);
    pixels.bInsideMarked = bMarkInside;
}
