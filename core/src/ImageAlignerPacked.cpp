// The packed working set: finding the weighted pixels, the padded copy of I2, and the
// way back to the warped image.
#include "ImageAlignerPacked.h"
#include "HugePages.h"
#include "PhaseTimer.h"
#include "PixelBlocks.h"

#include <algorithm>
#include <cstring>
#include <typeinfo>

namespace
{
const int kPaddingRows = 2;
const int kStoreBlock = 256;
const int kWindowBytes = 64;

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

// The number of non-zero weights in [nBegin, nEnd) of a row, in a loop that vectorizes.
int CountWeights(const unsigned char* pRow, int nBegin, int nEnd)
{
    int nCount = 0;
    for (int x = nBegin; x < nEnd; x++)
        nCount += pRow[x] != 0;
    return nCount;
}

void TakeRow(const unsigned char* pRow, int nWidth, int y, CWeightedArea& area)
{
    const int nRowCount = CountWeights(pRow, 0, nWidth);
    if (nRowCount == 0)
        return;
    const bool bFirstRow = area.nCount == 0;
    // The edges are searched only where a row widens the area, which its counts tell.
    if (bFirstRow || CountWeights(pRow, 0, area.nLeft) > 0)
    {
        int nFirst = 0;
        while (pRow[nFirst] == 0)
            nFirst++;
        area.nLeft = nFirst;
    }
    if (bFirstRow || CountWeights(pRow, area.nRight + 1, nWidth) > 0)
    {
        int nLast = nWidth - 1;
        while (pRow[nLast] == 0)
            nLast--;
        area.nRight = nLast;
    }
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

// ResizeAdvised, then the elements gained set to 0 as std::vector's resize sets them.
// The face's arrays stay unset, as its passes write every element before they read it
// (the walk, the built-in models' steepest-descent values, the warp, the step's
// errors): their fresh pages are then first touched by the passes on all their threads,
// and those of the errors, which one step per outer iteration never needs, not at all.
template <class T>
void ResizeZeroed(CPixelArray<T>& vec, size_t nCount, bool bZero)
{
    const size_t nOld = std::min(vec.size(), nCount);
    ResizeAdvised(vec, nCount);
    if (bZero)
        std::fill(vec.begin() + nOld, vec.end(), T());
}
}

const CPixelMappingModel3DOF* AsRigidModel(const CPixelMappingModel* pModel)
{
    if (typeid(*pModel) != typeid(CPixelMappingModel3DOF))
        return NULL;
    return static_cast<const CPixelMappingModel3DOF*>(pModel);
}

namespace
{
CvRect RectOf(const CWeightedArea& area)
{
    return cvRect(area.nLeft, area.nTop, area.nRight - area.nLeft + 1, area.nBottom - area.nTop + 1);
}
}

CvRect FindWeightedRect(const IplImage* pImgConfMap)
{
    return RectOf(FindWeightedArea(pImgConfMap));
}

void SizePackedPixels(const IplImage* pImgConfMap, int nParams, bool bGradients, bool bFilled,
                      CWeightedPixels& pixels)
{
    const CWeightedArea area = FindWeightedArea(pImgConfMap);
    const int nCount = area.nCount;
    pixels.nParams = nParams;
    pixels.nTotalWeight = -1;
    pixels.rectArea = RectOf(area);
    const bool bZero = !pixels.bBlocked && !bFilled;
    ResizeZeroed(pixels.vecX, nCount, bZero);
    ResizeZeroed(pixels.vecY, nCount, bZero);
    ResizeZeroed(pixels.vecW, nCount, bZero);
    ResizeZeroed(pixels.vecI1, nCount, bZero);
    ResizeZeroed(pixels.vecGx, bGradients ? nCount : 0, bZero);
    ResizeZeroed(pixels.vecGy, bGradients ? nCount : 0, bZero);
    ResizeZeroed(pixels.vecSD, (size_t)nParams * nCount, bZero);
}

void SizeWeightedPixels(const IplImage* pImgConfMap, int nParams, CWeightedPixels& pixels)
{
    SizePackedPixels(pImgConfMap, nParams, true, false, pixels);
    ResizeZeroed(pixels.vecD, pixels.Count(), !pixels.bBlocked);
    ResizeZeroed(pixels.vecE, pixels.Count(), !pixels.bBlocked);
}

void SizeLoopArrays(CWeightedPixels& pixels)
{
    if (pixels.vecGx.size() == pixels.vecW.size())
    {
        pixels.vecD.swap(pixels.vecGx);
        pixels.vecE.swap(pixels.vecGy);
        return;
    }
    ResizeZeroed(pixels.vecD, pixels.Count(), !pixels.bBlocked);
    ResizeZeroed(pixels.vecE, pixels.Count(), !pixels.bBlocked);
}

void CPaddedImage::Assign(const IplImage* pImg, bool bUsableImage, int nThreads)
{
    bUsable = bUsableImage;
    if (!bUsable)
        return;
    nWidth = pImg->width;
    nHeight = pImg->height;
    nStride = nHeight + kPaddingRows;
    // The columns 0 to nWidth, then one more column and a window's bytes of zeros: the
    // AVX-512 warp loads 64 bytes from any row of any column up to nWidth + 1.
    const size_t nBytes = (size_t)nStride * (nWidth + 2) + kWindowBytes;
    ResizeAdvised(vecData, nBytes);
    vecData.assign(nBytes, 0);
    cv::Mat matTransposed(nWidth, nHeight, CV_8UC1, vecData.data(), nStride);
    TransposeInBands(cv::cvarrToMat(pImg), matTransposed, nThreads);
}

bool FillsArea(const CWeightedPixels& pixels)
{
    return (int64_t)pixels.Count() == (int64_t)pixels.rectArea.width * pixels.rectArea.height;
}

void TransposeIntoArea(const void* pPacked, int nType, const CvRect& rect, IplImage* pImg)
{
    const cv::Mat matPacked(rect.width, rect.height, nType, const_cast<void*>(pPacked));
    cv::Mat matArea = cv::cvarrToMat(pImg)(cv::Rect(rect.x, rect.y, rect.width, rect.height));
    cv::transpose(matPacked, matArea);
}

void TransposeFromArea(const IplImage* pImg, int nType, const CvRect& rect, void* pPacked)
{
    cv::Mat matPacked(rect.width, rect.height, nType, pPacked);
    cv::transpose(cv::cvarrToMat(pImg)(cv::Rect(rect.x, rect.y, rect.width, rect.height)), matPacked);
}

void StoreWarpedPixels(const CWeightedPixels& pixels, IplImage* pImgWarpedI2)
{
    REGCORE_TIME_PHASE(StoreWarped);
    cvSet(pImgWarpedI2, cvScalarAll(0), NULL);
    const unsigned char* pI1 = pixels.vecI1.data();
    const float* pD = pixels.vecD.data();
    const int nCount = pixels.Count();
    // D = I1 - warped value exactly, both being bytes.
    const auto fnValue = [pI1, pD](int k) { return (unsigned char)(pI1[k] - (int)pD[k]); };
    if (FillsArea(pixels))
    {
        std::vector<unsigned char> vecValues(nCount);
        for (int k = 0; k < nCount; k++)
            vecValues[k] = fnValue(k);
        TransposeIntoArea(vecValues.data(), CV_8UC1, pixels.rectArea, pImgWarpedI2);
        return;
    }
    // Raw pointers, so that the byte stores cannot be taken to change the arrays' fields.
    unsigned char* pWarped = (unsigned char*)pImgWarpedI2->imageData;
    const int nStep = pImgWarpedI2->widthStep;
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    // Offsets and values a block at a time, in a loop that vectorizes; then only the
    // stores remain at computed addresses.
    int anOffset[kStoreBlock];
    unsigned char auValue[kStoreBlock];
    for (int k0 = 0; k0 < nCount; k0 += kStoreBlock)
    {
        const int n = nCount - k0 < kStoreBlock ? nCount - k0 : kStoreBlock;
        for (int i = 0; i < n; i++)
        {
            anOffset[i] = (int)pY[k0 + i] * nStep + (int)pX[k0 + i];
            auValue[i] = fnValue(k0 + i);
        }
        for (int i = 0; i < n; i++)
            pWarped[anOffset[i]] = auValue[i];
    }
}
