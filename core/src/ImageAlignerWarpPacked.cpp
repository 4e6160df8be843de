// Register's resampling of I2 at the packed pixels, the fast twin of WarpImageI2
// (ImageAlignerWarp.cpp), in passes that each do one kind of work: mapping, locating
// the neighbours, reading them, interpolating. The avx512 tier runs the kernel of
// WarpKernelAvx512.cpp instead: all of it for the built-in model, the passes after the
// mapping for other models.
#include <cmath>
#include <cstring>

#include "CpuTier.h"
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"
#include "WarpKernelAvx512.h"

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the neighbour pairs are read as little-endian words");

namespace
{
// The pixels are resampled a block at a time, so that the intermediates of one block
// stay in L1 from one pass to the next; each pixel's arithmetic is unchanged.
const int kBlock = 256;

struct CWarpBlock
{
    // The mapped position (NaN where the model gave none), the offset of its top-left
    // neighbour in the padded I2, the fractions, and the neighbours' values in pairs:
    // top in the low byte, bottom in the high one.
    float afMappedX[kBlock];
    float afMappedY[kBlock];
    int anSource[kBlock];
    float afDx[kBlock];
    float afDy[kBlock];
    unsigned short anLeftPair[kBlock];
    unsigned short anRightPair[kBlock];
};

// A pixel that the model does not map gets a NaN position, which the acceptance test
// rejects, as WarpImageI2 leaves such a pixel at 0.
void MapPixels(const CPixelMappingModel* pModel, const float* pX, const float* pY, int nCount, CWarpBlock& block)
{
    // The built-in model maps all pixels in one direct call; any other model, derived
    // ones included, is asked pixel by pixel through its virtual MapPixel.
    if (const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel))
    {
        pRigid->MapPixels(nCount, pX, pY, block.afMappedX, block.afMappedY);
        return;
    }
    for (int k = 0; k < nCount; k++)
    {
        CvPoint2D32f ptDst;
        const bool bMapped = pModel->MapPixel(cvPoint2D32f(pX[k], pY[k]), ptDst);
        block.afMappedX[k] = bMapped ? ptDst.x : NAN;
        block.afMappedY[k] = bMapped ? ptDst.y : NAN;
    }
}

// Accepts a position only if 0 <= x' < width and 0 <= y' < height. A rejected one is
// moved to the padding below the image, column 0, where all four neighbours are 0 and
// the fractions come out 0: it interpolates to exactly 0, the value WarpImageI2 stores
// for it, and the later passes need no test.
void MoveRejected(const CPaddedImage& img, int nCount, CWarpBlock& block)
{
    const float fWidth = (float)img.nWidth;
    const float fHeight = (float)img.nHeight;
    for (int k = 0; k < nCount; k++)
    {
        const float fX = block.afMappedX[k];
        const float fY = block.afMappedY[k];
        // Written as acceptance tests so that a NaN coordinate is rejected; all four are
        // evaluated (&, not &&), so that the loop has no branch.
        const bool bInside = (fX >= 0) & (fX < fWidth) & (fY >= 0) & (fY < fHeight);
        block.afMappedX[k] = bInside ? fX : 0.0f;
        block.afMappedY[k] = bInside ? fY : fHeight;
    }
}

// The top-left neighbour and the fractions, as InterpolatePixel finds them: every
// position is non-negative now, so its floor is a cast.
void LocateNeighbours(const CPaddedImage& img, int nCount, CWarpBlock& block)
{
    const int nStride = img.nStride;
    for (int k = 0; k < nCount; k++)
    {
        const int nX = (int)block.afMappedX[k];
        const int nY = (int)block.afMappedY[k];
        block.anSource[k] = nX * nStride + nY;
        block.afDx[k] = block.afMappedX[k] - nX;
        block.afDy[k] = block.afMappedY[k] - nY;
    }
}

// The only reads at computed addresses, a pair of neighbours at a time. The padding
// stands in for the neighbours beyond the last column and row, and for all four of a
// rejected position.
void ReadNeighbours(const CPaddedImage& img, int nCount, CWarpBlock& block)
{
    const unsigned char* pData = img.vecData.data();
    const int nStride = img.nStride;
    for (int k = 0; k < nCount; k++)
    {
        // One two-byte load per pair: on a little-endian machine the top byte is the low one.
        const unsigned char* pPixel = pData + block.anSource[k];
        std::memcpy(&block.anLeftPair[k], pPixel, sizeof(unsigned short));
        std::memcpy(&block.anRightPair[k], pPixel + nStride, sizeof(unsigned short));
    }
}

// InterpolatePixel's arithmetic, truncated as WarpImageI2 stores it, then ComputeStep's
// D = I1 - I2(W): the weights and terms in double, the sum rounded to float.
void Interpolate(const CWarpBlock& block, int nCount, const int* pI1, float* pD)
{
    for (int k = 0; k < nCount; k++)
    {
        const float fDx = block.afDx[k];
        const float fDy = block.afDy[k];
        const int nTopLeft = block.anLeftPair[k] & 0xFF;
        const int nBottomLeft = block.anLeftPair[k] >> 8;
        const int nTopRight = block.anRightPair[k] & 0xFF;
        const int nBottomRight = block.anRightPair[k] >> 8;
        const double dTopLeft = ((1.0 - fDx) * (1.0 - fDy)) * nTopLeft;
        const double dTopRight = ((1.0 - fDy) * fDx) * nTopRight;
        const double dBottomLeft = ((1.0 - fDx) * fDy) * nBottomLeft;
        const double dBottomRight = ((double)fDy * fDx) * nBottomRight;
        const int nWarped = (int)(float)(((dTopLeft + dTopRight) + dBottomLeft) + dBottomRight);
        pD[k] = (float)(pI1[k] - nWarped);
    }
}

CPaddedSource SourceOf(const CPaddedImage& img)
{
    return {img.vecData.data(), img.nStride, img.nWidth, img.nHeight};
}

// The AVX-512 kernel's warp for the rigid model, with room for its tables in pixels.
CRigidWarp RigidWarpOf(const CPixelMappingModel3DOF& model, CWeightedPixels& pixels)
{
    CRigidWarp warp;
    for (int nRow = 0; nRow < 2; nRow++)
        for (int nCol = 0; nCol < 3; nCol++)
            warp.afW[nRow][nCol] = CV_MAT_ELEM(*model.pMatW, float, nRow, nCol);
    warp.nTop = pixels.rectArea.y;
    warp.nRows = pixels.rectArea.height;
    pixels.vecRowProducts.resize(2 * (size_t)warp.nRows);
    warp.pRowProducts = pixels.vecRowProducts.data();
    return warp;
}
}

void WarpWeightedPixels(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels)
{
    REGCORE_TIME_PHASE(Warp);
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
    const bool bAvx512 = ActiveTier() >= CpuTier::Avx512;
    const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel);
    if (bAvx512 && pRigid != NULL)
    {
        WarpRigidPixelsAvx512(SourceOf(imgI2), RigidWarpOf(*pRigid, pixels), pX, pY, pI1, nCount, pD);
        return;
    }
    CWarpBlock block;
    for (int k0 = 0; k0 < nCount; k0 += kBlock)
    {
        const int n = nCount - k0 < kBlock ? nCount - k0 : kBlock;
        MapPixels(pModel, pX + k0, pY + k0, n, block);
        if (bAvx512)
        {
            WarpMappedPixelsAvx512(SourceOf(imgI2), block.afMappedX, block.afMappedY, pI1 + k0, n, pD + k0);
            continue;
        }
        MoveRejected(imgI2, n, block);
        LocateNeighbours(imgI2, n, block);
        ReadNeighbours(imgI2, n, block);
        Interpolate(block, n, pI1 + k0, pD + k0);
    }
}
