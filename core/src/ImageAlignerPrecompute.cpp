// The per-registration precomputation of CImageAligner.
#include <memory>

#include <opencv2/core/core_c.h>

#include "RegistrationLoop.h"
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"
#include "regcore/ImageAligner.h"

namespace
{
// Sobel's 3 x 3 kernel times 1/8 gives a gradient of 1 on a ramp of one level per pixel.
const float kGradientScale = 0.125f;

struct CMatRelease
{
    void operator()(CvMat* pMat) const { cvReleaseMat(&pMat); }
};

bool Fail(RegistrationEnd end, const char* szFailure, CRegistrationSummary& summary)
{
    regcore_detail::Fail(end, szFailure, summary);
    return false;
}

// The 3 x 3 Sobel derivatives in x and y with the border replicated, scaled by 1/8:
// what cvSobel with aperture 3 followed by cvConvertScale by 1/8 gives, in one pass over
// I1 for both. Every value on the way is an integer below 2^11 in magnitude, and the
// scaled one a multiple of 1/8, all exact in float: no rounding happens in either form,
// so that the results are the same bits. Separable: the vertical pass per row, then the
// horizontal one, where replicating the vertical sums replicates the border columns.
void ComputeGradients(const IplImage* pImgI1, IplImage* pImgGradX, IplImage* pImgGradY,
                      std::vector<int>& vecScratch)
{
    REGCORE_TIME_PHASE(Gradients);
    const int nWidth = pImgI1->width;
    const int nHeight = pImgI1->height;
    vecScratch.resize(2 * (size_t)(nWidth + 2));
    // Column sums of the row above, the row itself twice and the row below (for gx), and
    // the row below minus the row above (for gy), one column of margin on each side.
    int* pSmooth = vecScratch.data();
    int* pDiff = pSmooth + nWidth + 2;
    for (int y = 0; y < nHeight; y++)
    {
        const unsigned char* pAbove = (const unsigned char*)pImgI1->imageData + (y > 0 ? y - 1 : 0) * pImgI1->widthStep;
        const unsigned char* pRow = (const unsigned char*)pImgI1->imageData + y * pImgI1->widthStep;
        const unsigned char* pBelow =
            (const unsigned char*)pImgI1->imageData + (y < nHeight - 1 ? y + 1 : y) * pImgI1->widthStep;
        for (int x = 0; x < nWidth; x++)
        {
            pSmooth[x + 1] = pAbove[x] + 2 * pRow[x] + pBelow[x];
            pDiff[x + 1] = pBelow[x] - pAbove[x];
        }
        pSmooth[0] = pSmooth[1];
        pDiff[0] = pDiff[1];
        pSmooth[nWidth + 1] = pSmooth[nWidth];
        pDiff[nWidth + 1] = pDiff[nWidth];
        float* pGx = (float*)(pImgGradX->imageData + y * pImgGradX->widthStep);
        float* pGy = (float*)(pImgGradY->imageData + y * pImgGradY->widthStep);
        for (int x = 0; x < nWidth; x++)
        {
            pGx[x] = (float)(pSmooth[x + 2] - pSmooth[x]) * kGradientScale;
            pGy[x] = (float)(pDiff[x] + 2 * pDiff[x + 1] + pDiff[x + 2]) * kGradientScale;
        }
    }
}
}

bool CImageAligner::Precompute(const IplImage* pImgI1, const IplImage* pImgConfMap,
                               const CPixelMappingModel* pModel)
{
    try
    {
        CRegistrationSummary summary;
        return PrecomputeLevel(pImgI1, pImgConfMap, pModel, summary);
    }
    catch (...)
    {
        return false;
    }
}

bool CImageAligner::PrecomputeLevel(const IplImage* pImgI1, const IplImage* pImgConfMap,
                                    const CPixelMappingModel* pModel, CRegistrationSummary& summary)
{
    if (pImgI1 == NULL || pImgConfMap == NULL || pModel == NULL)
        return Fail(RegistrationEnd::BadInput, "a null image or model", summary);
    const int nParams = pModel->GetParamCount();
    if (!FitsBuffers(pImgI1) || !FitsBuffers(pImgConfMap) || !FitsParamCount(nParams))
        return Fail(RegistrationEnd::BadInput, "the images or the model do not fit the aligner's buffers", summary);

    const std::unique_ptr<CvMat, CMatRelease> pMatJacobian(cvCreateMat(2, nParams, CV_32FC1));

    ComputeGradients(pImgI1, pImgGradX, pImgGradY, pWeightedPixels->vecGradientRows);

    // Zeros first, so that a Jacobian that throws leaves no stale Hessian.
    cvSet(pMatHessian, cvScalarAll(0), NULL);

    // SD_i = J(0,i) * gx + J(1,i) * gy;  H(i,j) += (SD_i * w) * SD_j over pixels with w > 0.
    // Each update is evaluated in double and stored as float; the column-major pixel
    // order fixes the rounding of the accumulated Hessian, which the pass writes whole.
    // The pixels before a failing Jacobian keep their share of the Hessian.
    const int nDone = PrecomputeWeightedPixels(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pModel, nParams,
                                               pMatJacobian.get(), vecSDImages, *pWeightedPixels, pMatHessian);
    if (nDone < pWeightedPixels->Count())
        return Fail(RegistrationEnd::ModelFailed, "the model's Jacobian failed", summary);

    REGCORE_TIME_PHASE(Inverse);
    cvConvertScale(pMatHessian, pMatHessian, 2, 0);
    // A NaN or infinite Jacobian value reaches the Hessian's diagonal; such a Hessian
    // would give NaN steps, whatever its inversion reports.
    if (!regcore_detail::AllFinite(pMatHessian))
        return Fail(RegistrationEnd::NonFinite, "the Hessian is not finite", summary);
    // OpenCV 4 returns 0 for a singular matrix instead of its determinant.
    if (cvInvert(pMatHessian, pMatHessianInv, CV_LU) == 0)
        return Fail(RegistrationEnd::SingularHessian, "the Hessian is singular", summary);
    if (!regcore_detail::AllFinite(pMatHessianInv))
        return Fail(RegistrationEnd::NonFinite, "the inverse Hessian is not finite", summary);
    return true;
}
