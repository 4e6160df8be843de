// Packing of the weighted pixels and the padded copy of I2.
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"

#include <cstring>
#include <typeinfo>

namespace
{
const int kPaddingRows = 2;

// The number of pixels of non-zero weight and the smallest rectangle that holds them,
// found row by row; the packing then walks only that rectangle, column by column.
struct CWeightedArea
{
    int nCount = 0;
    int nLeft = 0;
    int nTop = 0;
    int nRight = -1;
    int nBottom = -1;
};

void TakeRow(const unsigned char* pRow, int nWidth, int y, CWeightedArea& area)
{
    int nRowCount = 0;
    for (int x = 0; x < nWidth; x++)
        nRowCount += pRow[x] != 0;
    if (nRowCount == 0)
        return;
    int nFirst = 0;
    while (pRow[nFirst] == 0)
        nFirst++;
    int nLast = nWidth - 1;
    while (pRow[nLast] == 0)
        nLast--;
    const bool bFirstRow = area.nCount == 0;
    area.nLeft = bFirstRow || nFirst < area.nLeft ? nFirst : area.nLeft;
    area.nRight = bFirstRow || nLast > area.nRight ? nLast : area.nRight;
    area.nTop = bFirstRow ? y : area.nTop;
    area.nBottom = y;
    area.nCount += nRowCount;
}

CWeightedArea FindWeightedArea(const IplImage* pImgConfMap)
{
    CWeightedArea area;
    for (int y = 0; y < pImgConfMap->height; y++)
    {
        const unsigned char* pRow = (const unsigned char*)(pImgConfMap->imageData + y * pImgConfMap->widthStep);
        TakeRow(pRow, pImgConfMap->width, y, area);
    }
    return area;
}
}

const CPixelMappingModel3DOF* AsRigidModel(const CPixelMappingModel* pModel)
{
    if (typeid(*pModel) != typeid(CPixelMappingModel3DOF))
        return NULL;
    return static_cast<const CPixelMappingModel3DOF*>(pModel);
}

void PackWeightedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                        const IplImage* pImgGradY, int nParams, CWeightedPixels& pixels)
{
    const CWeightedArea area = FindWeightedArea(pImgConfMap);
    const int nCount = area.nCount;
    pixels.nParams = nParams;
    pixels.vecX.resize(nCount);
    pixels.vecY.resize(nCount);
    pixels.vecW.resize(nCount);
    pixels.vecI1.resize(nCount);
    pixels.vecGx.resize(nCount);
    pixels.vecGy.resize(nCount);
    pixels.vecSD.resize((size_t)nParams * nCount);
    pixels.vecD.resize(nCount);
    pixels.vecE.resize(nCount);

    // Raw pointers, so that the stores cannot be taken to change the images' fields.
    float* pX = pixels.vecX.data();
    float* pY = pixels.vecY.data();
    float* pWeight = pixels.vecW.data();
    int* pValueI1 = pixels.vecI1.data();
    float* pGx = pixels.vecGx.data();
    float* pGy = pixels.vecGy.data();
    const int nStepGrad = pImgGradX->widthStep;
    const char* pGradX = pImgGradX->imageData;
    const char* pGradY = pImgGradY->imageData;
    const int nStepConf = pImgConfMap->widthStep;
    const int nStepI1 = pImgI1->widthStep;
    const unsigned char* pConf = (const unsigned char*)pImgConfMap->imageData;
    const unsigned char* pI1 = (const unsigned char*)pImgI1->imageData;
    pixels.rectArea = cvRect(area.nLeft, area.nTop, area.nRight - area.nLeft + 1, area.nBottom - area.nTop + 1);
    pixels.vecColumnStart.resize(pixels.rectArea.width + 1);
    int k = 0;
    for (int x = area.nLeft; x <= area.nRight; x++)
    {
        pixels.vecColumnStart[x - area.nLeft] = k;
        for (int y = area.nTop; y <= area.nBottom; y++)
        {
            const unsigned char uW = pConf[y * nStepConf + x];
            if (uW == 0)
                continue;
            pX[k] = (float)x;
            pY[k] = (float)y;
            pWeight[k] = uW;
            pValueI1[k] = pI1[y * nStepI1 + x];
            pGx[k] = ((const float*)(pGradX + y * nStepGrad))[x];
            pGy[k] = ((const float*)(pGradY + y * nStepGrad))[x];
            k++;
        }
    }
    pixels.vecColumnStart[pixels.rectArea.width] = k;
}

void StoreSteepestDescent(CWeightedPixels& pixels, const IplImage* pImgConfMap, int nDone,
                          std::vector<IplImage*>& vecSDImages)
{
    const CvRect& rect = pixels.rectArea;
    for (int i = 0; i < pixels.nParams; i++)
    {
        // pNext[c]: the packed index of the next weighted pixel of the area's column c.
        pixels.vecColumnNext.assign(pixels.vecColumnStart.begin(), pixels.vecColumnStart.end() - 1);
        int* pNext = pixels.vecColumnNext.data();
        const float* pSD = pixels.SD(i);
        for (int y = rect.y; y < rect.y + rect.height; y++)
        {
            const unsigned char* pConfRow =
                (const unsigned char*)(pImgConfMap->imageData + y * pImgConfMap->widthStep) + rect.x;
            float* pSDRow = (float*)(vecSDImages[i]->imageData + y * vecSDImages[i]->widthStep) + rect.x;
            for (int c = 0; c < rect.width; c++)
            {
                if (pConfRow[c] == 0)
                    continue;
                const int k = pNext[c]++;
                if (k < nDone)
                    pSDRow[c] = pSD[k];
            }
        }
    }
}

void CPaddedImage::Assign(const IplImage* pImg, bool bUsableImage)
{
    bUsable = bUsableImage;
    if (!bUsable)
        return;
    nWidth = pImg->width;
    nHeight = pImg->height;
    nStride = nWidth + 1;
    vecData.assign((size_t)nStride * (nHeight + kPaddingRows), 0);
    for (int y = 0; y < nHeight; y++)
        std::memcpy(&vecData[(size_t)y * nStride], pImg->imageData + (size_t)y * pImg->widthStep, nWidth);
}

void StoreWarpedPixels(const CWeightedPixels& pixels, IplImage* pImgWarpedI2)
{
    REGCORE_TIME_PHASE(StoreWarped);
    cvSet(pImgWarpedI2, cvScalarAll(0), NULL);
    // Raw pointers, so that the byte stores cannot be taken to change the arrays' fields.
    unsigned char* pWarped = (unsigned char*)pImgWarpedI2->imageData;
    const int nStep = pImgWarpedI2->widthStep;
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const int* pI1 = pixels.vecI1.data();
    const float* pD = pixels.vecD.data();
    for (int k = 0; k < pixels.Count(); k++)
    {
        // D = I1 - warped value exactly, both being bytes.
        pWarped[(int)pY[k] * nStep + (int)pX[k]] = (unsigned char)(pI1[k] - (int)pD[k]);
    }
}
