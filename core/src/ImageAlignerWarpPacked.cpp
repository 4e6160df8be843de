// Register's resampling of I2 at the weighted pixels, in passes that each do one kind
// of work: mapping, locating the neighbours, reading them, interpolating.
#include <cmath>

#include "ImageAlignerPacked.h"

namespace
{
// A pixel that the model does not map gets a NaN position, which the acceptance test
// rejects, as WarpImageI2 leaves such a pixel at 0.
void MapPixels(const CPixelMappingModel* pModel, CWeightedPixels& pixels)
{
    const int nCount = pixels.Count();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    float* pMappedX = pixels.vecMappedX.data();
    float* pMappedY = pixels.vecMappedY.data();
    // The built-in model maps all pixels in one direct call; any other model, derived
    // ones included, is asked pixel by pixel through its virtual MapPixel.
    if (const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel))
    {
        pRigid->MapPixels(nCount, pX, pY, pMappedX, pMappedY);
        return;
    }
    for (int k = 0; k < nCount; k++)
    {
        CvPoint2D32f ptDst;
        const bool bMapped = pModel->MapPixel(cvPoint2D32f(pX[k], pY[k]), ptDst);
        pMappedX[k] = bMapped ? ptDst.x : NAN;
        pMappedY[k] = bMapped ? ptDst.y : NAN;
    }
}

// Accepts a position only if 0 <= x' < width and 0 <= y' < height. A rejected one is
// moved to the padding below the image, column 0, where all four neighbours are 0 and
// the fractions come out 0: it interpolates to exactly 0, the value WarpImageI2 stores
// for it, and the later passes need no test.
void MoveRejected(const CPaddedImage& img, CWeightedPixels& pixels)
{
    const float fWidth = (float)img.nWidth;
    const float fHeight = (float)img.nHeight;
    const int nCount = pixels.Count();
    float* pMappedX = pixels.vecMappedX.data();
    float* pMappedY = pixels.vecMappedY.data();
    for (int k = 0; k < nCount; k++)
    {
        const float fX = pMappedX[k];
        const float fY = pMappedY[k];
        // Written as acceptance tests so that a NaN coordinate is rejected; all four are
        // evaluated (&, not &&), so that the loop has no branch.
        const bool bInside = (fX >= 0) & (fX < fWidth) & (fY >= 0) & (fY < fHeight);
        pMappedX[k] = bInside ? fX : 0.0f;
        pMappedY[k] = bInside ? fY : fHeight;
    }
}

// The top-left neighbour and the fractions, as InterpolatePixel finds them: every
// position is non-negative now, so its floor is a cast.
void LocateNeighbours(const CPaddedImage& img, CWeightedPixels& pixels)
{
    const int nStride = img.nStride;
    const int nCount = pixels.Count();
    const float* pMappedX = pixels.vecMappedX.data();
    const float* pMappedY = pixels.vecMappedY.data();
    int* pSource = pixels.vecSource.data();
    float* pDx = pixels.vecDx.data();
    float* pDy = pixels.vecDy.data();
    for (int k = 0; k < nCount; k++)
    {
        const int nX = (int)pMappedX[k];
        const int nY = (int)pMappedY[k];
        pSource[k] = nY * nStride + nX;
        pDx[k] = pMappedX[k] - nX;
        pDy[k] = pMappedY[k] - nY;
    }
}

// The only reads at computed addresses, a pair of neighbours at a time. The padding
// stands in for the neighbours beyond the last column and row, and for all four of a
// rejected position.
void ReadNeighbours(const CPaddedImage& img, CWeightedPixels& pixels)
{
    const unsigned char* pData = img.vecData.data();
    const int nStride = img.nStride;
    const int nCount = pixels.Count();
    const int* pSource = pixels.vecSource.data();
    unsigned short* pTop = pixels.vecTopPair.data();
    unsigned short* pBottom = pixels.vecBottomPair.data();
    for (int k = 0; k < nCount; k++)
    {
        const unsigned char* pPixel = pData + pSource[k];
        pTop[k] = (unsigned short)(pPixel[0] | pPixel[1] << 8);
        pBottom[k] = (unsigned short)(pPixel[nStride] | pPixel[nStride + 1] << 8);
    }
}

// InterpolatePixel's arithmetic, truncated as WarpImageI2 stores it, then ComputeStep's
// D = I1 - I2(W): the weights and terms in double, the sum rounded to float.
void Interpolate(CWeightedPixels& pixels)
{
    const int nCount = pixels.Count();
    const float* pDx = pixels.vecDx.data();
    const float* pDy = pixels.vecDy.data();
    const unsigned short* pTop = pixels.vecTopPair.data();
    const unsigned short* pBottom = pixels.vecBottomPair.data();
    const int* pI1 = pixels.vecI1.data();
    float* pD = pixels.vecD.data();
    for (int k = 0; k < nCount; k++)
    {
        const float fDx = pDx[k];
        const float fDy = pDy[k];
        const int nTopLeft = pTop[k] & 0xFF;
        const int nTopRight = pTop[k] >> 8;
        const int nBottomLeft = pBottom[k] & 0xFF;
        const int nBottomRight = pBottom[k] >> 8;
        const double dTopLeft = ((1.0 - fDx) * (1.0 - fDy)) * nTopLeft;
        const double dTopRight = ((1.0 - fDy) * fDx) * nTopRight;
        const double dBottomLeft = ((1.0 - fDx) * fDy) * nBottomLeft;
        const double dBottomRight = ((double)fDy * fDx) * nBottomRight;
        const int nWarped = (int)(float)(((dTopLeft + dTopRight) + dBottomLeft) + dBottomRight);
        pD[k] = (float)(pI1[k] - nWarped);
    }
}
}

void WarpWeightedPixels(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels)
{
    if (!imgI2.bUsable)
    {
        for (int k = 0; k < pixels.Count(); k++)
            pixels.vecD[k] = (float)pixels.vecI1[k];
        return;
    }
    MapPixels(pModel, pixels);
    MoveRejected(imgI2, pixels);
    LocateNeighbours(imgI2, pixels);
    ReadNeighbours(imgI2, pixels);
    Interpolate(pixels);
}
