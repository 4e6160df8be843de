// Buffer management and the per-registration precomputation of CImageAligner.
#include "regcore/ImageAligner.h"

#include <opencv2/imgproc/imgproc_c.h>

namespace
{
// Sobel's 3 x 3 kernel times 1/8 gives a gradient of 1 on a ramp of one level per pixel.
const double kGradientScale = 0.125;
const int kSobelAperture = 3;

bool HasSize(const IplImage* pImg, int nWidth, int nHeight)
{
    return pImg->width == nWidth && pImg->height == nHeight;
}
}

CImageAligner::CImageAligner()
    : pImgWarpedI2(NULL), pImgGradX(NULL), pImgGradY(NULL), pMatB(NULL), pMatHessianInv(NULL),
      pMatHessian(NULL), pMatStep(NULL), pMatPrevDeltaP(NULL), pMatDeltaP(NULL)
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
        cvReleaseImage(&pImgWarpedI2);
        cvReleaseImage(&pImgGradX);
        cvReleaseImage(&pImgGradY);
        const CvSize size = cvSize(nWidth, nHeight);
        pImgWarpedI2 = cvCreateImage(size, IPL_DEPTH_8U, 1);
        pImgGradX = cvCreateImage(size, IPL_DEPTH_32F, 1);
        pImgGradY = cvCreateImage(size, IPL_DEPTH_32F, 1);
    }

    const int nParams = pModel->GetParamCount();
    if (!bKeepImages || (int)vecSDImages.size() != nParams)
    {
        for (IplImage*& pImg : vecSDImages)
            cvReleaseImage(&pImg);
        vecSDImages.clear();
        for (int i = 0; i < nParams; i++)
            vecSDImages.push_back(cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_32F, 1));
    }

    if (pMatB == NULL || pMatB->rows != nParams)
    {
        cvReleaseMat(&pMatB);
        cvReleaseMat(&pMatHessianInv);
        cvReleaseMat(&pMatHessian);
        cvReleaseMat(&pMatStep);
        cvReleaseMat(&pMatPrevDeltaP);
        cvReleaseMat(&pMatDeltaP);
        pMatB = cvCreateMat(nParams, 1, CV_32FC1);
        pMatHessianInv = cvCreateMat(nParams, nParams, CV_32FC1);
        pMatHessian = cvCreateMat(nParams, nParams, CV_32FC1);
        pMatStep = cvCreateMat(nParams, 1, CV_32FC1);
        pMatPrevDeltaP = cvCreateMat(nParams, 1, CV_32FC1);
        pMatDeltaP = cvCreateMat(nParams, 1, CV_32FC1);
    }
    return true;
}

void CImageAligner::Release()
{
    cvReleaseImage(&pImgWarpedI2);
    cvReleaseImage(&pImgGradX);
    cvReleaseImage(&pImgGradY);
    for (IplImage*& pImg : vecSDImages)
        cvReleaseImage(&pImg);
    vecSDImages.clear();
    cvReleaseMat(&pMatB);
    cvReleaseMat(&pMatHessianInv);
    cvReleaseMat(&pMatHessian);
    cvReleaseMat(&pMatStep);
    cvReleaseMat(&pMatPrevDeltaP);
    cvReleaseMat(&pMatDeltaP);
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

bool CImageAligner::Precompute(const IplImage* pImgI1, const IplImage* pImgConfMap,
                               const CPixelMappingModel* pModel)
{
    if (pImgI1 == NULL || pImgConfMap == NULL || pModel == NULL)
        return false;
    const int nParams = pModel->GetParamCount();
    if (!FitsBuffers(pImgI1) || !FitsBuffers(pImgConfMap) || !FitsParamCount(nParams))
        return false;

    CvMat* pMatJacobian = cvCreateMat(2, nParams, CV_32FC1);

    cvSobel(pImgI1, pImgGradX, 1, 0, kSobelAperture);
    cvConvertScale(pImgGradX, pImgGradX, kGradientScale, 0);
    cvSobel(pImgI1, pImgGradY, 0, 1, kSobelAperture);
    cvConvertScale(pImgGradY, pImgGradY, kGradientScale, 0);

    cvSet(pMatHessian, cvScalarAll(0), NULL);

    // SD_i = J(0,i) * gx + J(1,i) * gy;  H(i,j) += (SD_i * w) * SD_j over pixels with w > 0.
    // Each update is evaluated in double and stored as float; the column-major pixel
    // order fixes the rounding of the accumulated Hessian.
    for (int x = 0; x < pImgI1->width; x++)
    {
        for (int y = 0; y < pImgI1->height; y++)
        {
            const float fW = CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x);
            if (fW == 0)
                continue;
            if (!pModel->GetJacobian(pMatJacobian, cvPoint2D32f((float)x, (float)y)))
            {
                cvReleaseMat(&pMatJacobian);
                return false;
            }
            const double dGx = CV_IMAGE_ELEM(pImgGradX, float, y, x);
            const double dGy = CV_IMAGE_ELEM(pImgGradY, float, y, x);
            for (int i = 0; i < nParams; i++)
            {
                CV_IMAGE_ELEM(vecSDImages[i], float, y, x) =
                    (float)(CV_MAT_ELEM(*pMatJacobian, float, 0, i) * dGx + CV_MAT_ELEM(*pMatJacobian, float, 1, i) * dGy);
            }
            for (int j = 0; j < nParams; j++)
            {
                const double dSDj = CV_IMAGE_ELEM(vecSDImages[j], float, y, x);
                for (int i = 0; i < nParams; i++)
                {
                    const double dSDi = CV_IMAGE_ELEM(vecSDImages[i], float, y, x);
                    float& fH = CV_MAT_ELEM(*pMatHessian, float, i, j);
                    fH = (float)(fH + (dSDi * fW) * dSDj);
                }
            }
        }
    }

    cvConvertScale(pMatHessian, pMatHessian, 2, 0);
    // OpenCV 4 returns 0 for a singular matrix instead of its determinant.
    const bool bInvertible = cvInvert(pMatHessian, pMatHessianInv, CV_LU) != 0;
    cvReleaseMat(&pMatJacobian);
    return bInvertible;
}
