// Buffer management of CImageAligner.
#include "regcore/ImageAligner.h"

#include <climits>

#include "HugePages.h"
#include "ImageAlignerPacked.h"
#include "ImagePyramid.h"

namespace
{
bool HasSize(const IplImage* pImg, int nWidth, int nHeight)
{
    return pImg->width == nWidth && pImg->height == nHeight;
}

// IplImage and CvMat hold their byte counts in an int; OpenCV throws for a buffer
// beyond it, and works out an image's row step in bits, in an int too. The widest
// buffers are the float images and the n x n Hessian. Divisions instead of products,
// so that no count or size up to INT_MAX overflows on the way.
bool IsRepresentable(int nParams, int nWidth, int nHeight)
{
    const int nFloatBits = 8 * (int)sizeof(float);
    const int nFloatRowLimit = INT_MAX / nFloatBits;
    return nWidth <= nFloatRowLimit && nWidth * (int)sizeof(float) <= INT_MAX / nHeight &&
           nParams <= INT_MAX / (int)sizeof(float) / nParams;
}

// cvCreateImage and cvCreateMat lose the header they made when the pixels cannot be
// had; these release it before letting the exception through. The pixels are left
// untouched, advised for huge pages.
IplImage* CreateImage(CvSize size, int nDepth)
{
    IplImage* pImg = cvCreateImageHeader(size, nDepth, 1);
    try
    {
        cvCreateData(pImg);
    }
    catch (...)
    {
        cvReleaseImageHeader(&pImg);
        throw;
    }
    AdviseHugePages(pImg->imageData, (size_t)pImg->imageSize);
    return pImg;
}

CvMat* CreateMat(int nRows, int nCols)
{
    CvMat* pMat = cvCreateMatHeader(nRows, nCols, CV_32FC1);
    try
    {
        cvCreateData(pMat);
    }
    catch (...)
    {
        cvReleaseMat(&pMat);
        throw;
    }
    return pMat;
}
}

CImageAligner::CImageAligner()
    : pImgWarpedI2(NULL), pImgGradX(NULL), pImgGradY(NULL), pMatB(NULL), pMatHessianInv(NULL),
      pMatHessian(NULL), pMatStep(NULL), pMatPrevDeltaP(NULL), pMatDeltaP(NULL),
      pWeightedPixels(new CWeightedPixels), pPaddedI2(new CPaddedImage)
{
}

CImageAligner::~CImageAligner()
{
    Release();
    std::vector<IplImage*>().swap(vecSDImages);
}

bool CImageAligner::Alloc(const CPixelMappingModel* pModel, int nWidth, int nHeight)
{
    if (nWidth <= 0 || nHeight <= 0 || pModel == NULL)
        return false;
    const int nParams = pModel->GetParamCount();
    if (nParams <= 0 || !IsRepresentable(nParams, nWidth, nHeight))
        return false;
    try
    {
        AllocGroups(nParams, nWidth, nHeight);
        return true;
    }
    catch (...)
    {
        // A group made only in part must not pass for a kept one in the next Alloc.
        Release();
        return false;
    }
}

void CImageAligner::AllocGroups(int nParams, int nWidth, int nHeight)
{
    if (bPublicImages)
    {
        AllocPublicImages(nParams, nWidth, nHeight);
    }
    else
    {
        ReleaseImageGroup();
        ReleaseSteepestDescentGroup();
    }

    if (pMatB == NULL || pMatB->rows != nParams)
    {
        ReleaseMatrixGroup();
        pMatB = CreateMat(nParams, 1);
        pMatHessianInv = CreateMat(nParams, nParams);
        pMatHessian = CreateMat(nParams, nParams);
        pMatStep = CreateMat(nParams, 1);
        pMatPrevDeltaP = CreateMat(nParams, 1);
        pMatDeltaP = CreateMat(nParams, 1);
    }
    nBufferWidth = nWidth;
    nBufferHeight = nHeight;
}

void CImageAligner::AllocPublicImages(int nParams, int nWidth, int nHeight)
{
    const bool bKeepImages = pImgWarpedI2 != NULL && HasSize(pImgWarpedI2, nWidth, nHeight);
    if (!bKeepImages)
    {
        ReleaseImageGroup();
        const CvSize size = cvSize(nWidth, nHeight);
        pImgWarpedI2 = CreateImage(size, IPL_DEPTH_8U);
        pImgGradX = CreateImage(size, IPL_DEPTH_32F);
        pImgGradY = CreateImage(size, IPL_DEPTH_32F);
    }

    if (!bKeepImages || (int)vecSDImages.size() != nParams)
    {
        ReleaseSteepestDescentGroup();
        for (int i = 0; i < nParams; i++)
        {
            // The slot first: an image is never made without a place to be released from.
            vecSDImages.push_back(NULL);
            vecSDImages.back() = CreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_32F);
        }
    }
}

void CImageAligner::ReleaseImageGroup()
{
    cvReleaseImage(&pImgWarpedI2);
    cvReleaseImage(&pImgGradX);
    cvReleaseImage(&pImgGradY);
}

void CImageAligner::ReleaseSteepestDescentGroup()
{
    for (IplImage*& pImg : vecSDImages)
        cvReleaseImage(&pImg);
    vecSDImages.clear();
}

void CImageAligner::ReleaseMatrixGroup()
{
    cvReleaseMat(&pMatB);
    cvReleaseMat(&pMatHessianInv);
    cvReleaseMat(&pMatHessian);
    cvReleaseMat(&pMatStep);
    cvReleaseMat(&pMatPrevDeltaP);
    cvReleaseMat(&pMatDeltaP);
}

void CImageAligner::Release()
{
    ReleaseImageGroup();
    ReleaseSteepestDescentGroup();
    ReleaseMatrixGroup();
    nBufferWidth = 0;
    nBufferHeight = 0;
    *pWeightedPixels = CWeightedPixels();
    *pPaddedI2 = CPaddedImage();
    nPaddedI2Mark = 0;
    bPrecomputed = false;
    // Coarse-to-fine's objects stay, empty: a registration may be using them.
    if (pPyramid)
        pPyramid->Release();
    for (const std::unique_ptr<CImageAligner>& pLevelAligner : vecLevelAligners)
        pLevelAligner->Release();
}

bool CImageAligner::IsUsableImage(const IplImage* pImg, const char** pszError)
{
    const char* szError = NULL;
    if (pImg == NULL)
        szError = "a null image";
    else if (pImg->depth != IPL_DEPTH_8U || pImg->nChannels != 1)
        szError = "an image that is not 8-bit single-channel";
    // A region or channel of interest would make OpenCV's filters work on a part of the
    // image while the pixel loops walk all of it.
    else if (pImg->roi != NULL)
        szError = "an image with a region or channel of interest";
    // OpenCV's filters take a bottom-left origin into account, the warp and the pixel
    // loops do not: such an image would give a wrong warp that looks like an estimate.
    else if (pImg->origin != IPL_ORIGIN_TL)
        szError = "an image with a bottom-left origin";
    else if (pImg->imageData == NULL || pImg->width <= 0 || pImg->height <= 0 || pImg->widthStep < pImg->width)
        szError = "an image without pixels";
    if (szError != NULL && pszError != NULL)
        *pszError = szError;
    return szError == NULL;
}

bool CImageAligner::FitsBuffers(const IplImage* pImg) const
{
    // An aligner that shows its public images has its buffers only with them.
    const bool bAllocated = nBufferWidth > 0 && (pImgWarpedI2 != NULL || !bPublicImages);
    return bAllocated && IsUsableImage(pImg) && HasSize(pImg, nBufferWidth, nBufferHeight);
}

bool CImageAligner::FitsParamCount(int nParams) const
{
    return nParams > 0 && (!bPublicImages || (int)vecSDImages.size() == nParams) && pMatB != NULL &&
           pMatB->rows == nParams;
}
