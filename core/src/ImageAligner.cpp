// Buffer management of CImageAligner.
#include "regcore/ImageAligner.h"

#include <climits>
#include <cstdint>

#include "ImageAlignerPacked.h"
#include "ImagePyramid.h"

namespace
{
bool HasSize(const IplImage* pImg, int nWidth, int nHeight)
{
    return pImg->width == nWidth && pImg->height == nHeight;
}

// IplImage and CvMat hold their byte counts in an int; OpenCV throws for a buffer
// beyond it. The widest buffers are the float images and the n x n Hessian.
bool IsRepresentable(int nParams, int nWidth, int nHeight)
{
    const int64_t nFloatRowBytes = (int64_t)nWidth * (int64_t)sizeof(float);
    const int64_t nHessianBytes = (int64_t)nParams * nParams * (int64_t)sizeof(float);
    return nFloatRowBytes * nHeight <= INT_MAX && nHessianBytes <= INT_MAX;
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
    const bool bKeepImages = pImgWarpedI2 != NULL && HasSize(pImgWarpedI2, nWidth, nHeight);
    if (!bKeepImages)
    {
        ReleaseImageGroup();
        const CvSize size = cvSize(nWidth, nHeight);
        pImgWarpedI2 = cvCreateImage(size, IPL_DEPTH_8U, 1);
        pImgGradX = cvCreateImage(size, IPL_DEPTH_32F, 1);
        pImgGradY = cvCreateImage(size, IPL_DEPTH_32F, 1);
    }

    if (!bKeepImages || (int)vecSDImages.size() != nParams)
    {
        ReleaseSteepestDescentGroup();
        for (int i = 0; i < nParams; i++)
            vecSDImages.push_back(cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_32F, 1));
    }

    if (pMatB == NULL || pMatB->rows != nParams)
    {
        ReleaseMatrixGroup();
        pMatB = cvCreateMat(nParams, 1, CV_32FC1);
        pMatHessianInv = cvCreateMat(nParams, nParams, CV_32FC1);
        pMatHessian = cvCreateMat(nParams, nParams, CV_32FC1);
        pMatStep = cvCreateMat(nParams, 1, CV_32FC1);
        pMatPrevDeltaP = cvCreateMat(nParams, 1, CV_32FC1);
        pMatDeltaP = cvCreateMat(nParams, 1, CV_32FC1);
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
    *pWeightedPixels = CWeightedPixels();
    *pPaddedI2 = CPaddedImage();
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
    else if (pImg->imageData == NULL || pImg->width <= 0 || pImg->height <= 0 || pImg->widthStep < pImg->width)
        szError = "an image without pixels";
    if (szError != NULL && pszError != NULL)
        *pszError = szError;
    return szError == NULL;
}

bool CImageAligner::FitsBuffers(const IplImage* pImg) const
{
    return pImgWarpedI2 != NULL && IsUsableImage(pImg) && HasSize(pImg, pImgWarpedI2->width, pImgWarpedI2->height);
}

bool CImageAligner::FitsParamCount(int nParams) const
{
    return nParams > 0 && (int)vecSDImages.size() == nParams && pMatB != NULL && pMatB->rows == nParams;
}
