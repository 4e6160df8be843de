// Buffer management of CImageAligner.
#include "regcore/ImageAligner.h"

#include "WeightedPixels.h"

namespace
{
bool HasSize(const IplImage* pImg, int nWidth, int nHeight)
{
    return pImg->width == nWidth && pImg->height == nHeight;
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

    const bool bKeepImages = pImgWarpedI2 != NULL && HasSize(pImgWarpedI2, nWidth, nHeight);
    if (!bKeepImages)
    {
        ReleaseImageGroup();
        const CvSize size = cvSize(nWidth, nHeight);
        pImgWarpedI2 = cvCreateImage(size, IPL_DEPTH_8U, 1);
        pImgGradX = cvCreateImage(size, IPL_DEPTH_32F, 1);
        pImgGradY = cvCreateImage(size, IPL_DEPTH_32F, 1);
    }

    const int nParams = pModel->GetParamCount();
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
    return true;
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
}

bool CImageAligner::FitsBuffers(const IplImage* pImg) const
{
    return pImgWarpedI2 != NULL && pImg->depth == IPL_DEPTH_8U && pImg->nChannels == 1 &&
           HasSize(pImg, pImgWarpedI2->width, pImgWarpedI2->height);
}

bool CImageAligner::FitsParamCount(int nParams) const
{
    return nParams > 0 && (int)vecSDImages.size() == nParams && pMatB != NULL && pMatB->rows == nParams;
}
