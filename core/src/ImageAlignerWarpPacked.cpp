// Register's resampling of I2 at the packed pixels, the fast twin of WarpImageI2
// (ImageAlignerWarp.cpp), in passes that each do one kind of work: mapping, locating
// the neighbours, reading them, interpolating (WarpPasses.h; the avx2 tier runs them
// compiled for its instructions). The avx512 tier runs the kernel of WarpKernelAvx512.cpp
// instead: all of it for the built-in model, the passes after the mapping for other models.
#include <cmath>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "MatrixModelPasses.h"
#include "PhaseTimer.h"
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

// The AVX-512 kernel's warp from the first two rows of W, with room for its tables in
// pixels.
CRigidWarp KernelWarpOf(const double adW[6], CWeightedPixels& pixels)
{
    CRigidWarp warp;
    for (int nRow = 0; nRow < 2; nRow++)
        for (int nCol = 0; nCol < 3; nCol++)
            warp.adW[nRow][nCol] = adW[3 * nRow + nCol];
    warp.nTop = pixels.rectArea.y;
    warp.nRows = pixels.rectArea.height;
    pixels.vecRowProducts.resize(2 * (size_t)warp.nRows);
    warp.pRowProducts = pixels.vecRowProducts.data();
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
}

void WarpWeightedPixels(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels,
                        bool bMarkInside)
{
    REGCORE_TIME_PHASE(Warp);
    pixels.bInsideMarked = false;
    const int nCount = pixels.Count();
    const int* pI1 = pixels.vecI1.data();
    float* pD = pixels.vecD.data();
    if (!imgI2.bUsable)
    {
        for (int k = 0; k < nCount; k++)
            pD[k] = (float)pI1[k];
        return;
    }
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const CpuTier tier = ActiveTier();
    double adW[9];
    if (tier >= CpuTier::Avx512 && KernelRowsOf(pModel, adW))
    {
        if (bMarkInside)
            pixels.vecStepW.resize(nCount);
        CInsideMarks marks = {pixels.vecW.data(), pixels.vecStepW.data(), 0};
        WarpRigidPixelsAvx512(SourceOf(imgI2), KernelWarpOf(adW, pixels), pX, pY, pI1, nCount, pD,
                              bMarkInside ? &marks : nullptr);
        pixels.bInsideMarked = bMarkInside;
        pixels.nInsideWeight = marks.nInside;
        return;
    }
    const CPaddedSource src = SourceOf(imgI2);
    if (bMarkInside)
        pixels.vecStepW.resize(nCount);
    int64_t nInside = 0;
    CWarpBlock block;
    for (int k0 = 0; k0 < nCount; k0 += kWarpBlock)
    {
        const int n = nCount - k0 < kWarpBlock ? nCount - k0 : kWarpBlock;
        MapPixels(pModel, pX + k0, pY + k0, n, block);
        if (bMarkInside)
            nInside += MarkInsideBlock(imgI2, n, block.afMappedX, block.afMappedY, pixels.vecW.data() + k0,
                                       pixels.vecStepW.data() + k0);
        if (tier >= CpuTier::Avx512)
            WarpMappedPixelsAvx512(src, block.afMappedX, block.afMappedY, pI1 + k0, n, pD + k0);
        else if (tier >= CpuTier::Avx2)
            ResampleMappedBlockAvx2(src, n, block, pI1 + k0, pD + k0);
        else
            ResampleMappedBlock(src, n, block, pI1 + k0, pD + k0);
    }
    pixels.bInsideMarked = bMarkInside;
    pixels.nInsideWeight = nInside;
}
