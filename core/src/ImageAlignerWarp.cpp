// Bilinear resampling of I2 onto I1's grid.
#include "regcore/ImageAligner.h"

#include <cmath>

#include "PixelExpressions.h"

float CImageAligner::InterpolatePixel(const IplImage* pImg, float fX, float fY)
{
    const int nX = (int)std::floor((double)fX);
    const int nY = (int)std::floor((double)fY);
    const float fDx = (float)(fX - nX);
    const float fDy = (float)(fY - nY);
    const bool bRight = nX < pImg->width - 1;
    const bool bBelow = nY < pImg->height - 1;

    // A missing neighbour counts as 0, which drops its weight, so the image fades beyond
    // its last pixel.
    const unsigned char* pRow = (const unsigned char*)(pImg->imageData + nY * pImg->widthStep);
    const unsigned char* pNextRow = bBelow ? pRow + pImg->widthStep : pRow;
    return InterpolateBilinear(fDx, fDy, pRow[nX], bRight ? pRow[nX + 1] : 0, bBelow ? pNextRow[nX] : 0,
                               bRight && bBelow ? pNextRow[nX + 1] : 0);
}

IplImage* CImageAligner::WarpImageI2(const IplImage* pImgI2, const IplImage* pImgConfMap,
                                     const CPixelMappingModel* pModel)
{
    if (pImgWarpedI2 == NULL)
        return NULL;
    cvSet(pImgWarpedI2, cvScalarAll(0), NULL);
    if (pImgI2 == NULL || pImgConfMap == NULL || pModel == NULL || !FitsBuffers(pImgI2) || !FitsBuffers(pImgConfMap))
        return pImgWarpedI2;
    try
    {
        WarpFittingImages(pImgI2, pImgConfMap, pModel);
    }
    catch (...)
    {
        // Only a model's own MapPixel can throw here; what it left half done is cleared.
        cvSet(pImgWarpedI2, cvScalarAll(0), NULL);
    }
    return pImgWarpedI2;
}

void CImageAligner::WarpFittingImages(const IplImage* pImgI2, const IplImage* pImgConfMap,
                                      const CPixelMappingModel* pModel)
{
    const float fWidth = (float)pImgWarpedI2->width;
    const float fHeight = (float)pImgWarpedI2->height;
    for (int x = 0; x < pImgI2->width; x++)
    {
        for (int y = 0; y < pImgI2->height; y++)
        {
            if (CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x) == 0)
                continue;
            CvPoint2D32f ptDst;
            if (!pModel->MapPixel(cvPoint2D32f((float)x, (float)y), ptDst))
                continue;
            // Written as acceptance tests so that a NaN coordinate is rejected.
            if (!(ptDst.x >= 0 && ptDst.x < fWidth && ptDst.y >= 0 && ptDst.y < fHeight))
                continue;
            // Truncation, not rounding: the interpolated value never exceeds 255.
            CV_IMAGE_ELEM(pImgWarpedI2, unsigned char, y, x) =
                (unsigned char)(int)InterpolatePixel(pImgI2, ptDst.x, ptDst.y);
        }
    }
}
