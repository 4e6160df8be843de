// The per-registration precomputation of CImageAligner.
#include <algorithm>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "CpuTier.h"
#include "GradientPass.h"
#include "GradientsAvx2.h"
#include "HugePages.h"
#include "RegistrationLoop.h"
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"
#include "regcore/ImageAligner.h"

namespace
{
struct CMatRelease
{
    void operator()(CvMat* pMat) const { cvReleaseMat(&pMat); }
};

bool Fail(RegistrationEnd end, const char* szFailure, CRegistrationSummary& summary)
{
    regcore::detail::Fail(end, szFailure, summary);
    return false;
}

// The gradients of SobelGradients (GradientPass.h) of the rows [nFirstRow, nEndRow),
// compiled for AVX2 where the tier allows.
void ComputeGradientRows(const IplImage* pImgI1, IplImage* pImgGradX, IplImage* pImgGradY, int* pScratch,
                         int nFirstRow, int nEndRow)
{
    const CGradientImages g = {pImgI1->imageData,    pImgI1->width,        pImgI1->height,
                               pImgI1->widthStep,    pImgGradX->imageData, pImgGradX->widthStep,
                               pImgGradY->imageData, pImgGradY->widthStep, pScratch,
                               nFirstRow,            nEndRow};
    if (ActiveTier() >= CpuTier::Avx2)
        SobelGradientsAvx2(g);
    else
        SobelGradients(g);
}

void ComputeGradients(const IplImage* pImgI1, IplImage* pImgGradX, IplImage* pImgGradY,
                      std::vector<int>& vecScratch)
{
    REGCORE_TIME_PHASE(Gradients);
    vecScratch.resize(2 * (size_t)(pImgI1->width + 2));
    ComputeGradientRows(pImgI1, pImgGradX, pImgGradY, vecScratch.data(), 0, pImgI1->height);
}

// Creates mat as rows x cols of a type, its storage advised for huge pages before the
// first touch.
void CreateAdvised(cv::Mat& mat, int nRows, int nCols, int nType)
{
    mat.create(nRows, nCols, nType);
    AdviseHugePages(mat.data, mat.total() * mat.elemSize());
}

// I1's gradients into images of this call, for an aligner that keeps no public images.
struct CScratchGradients
{
    cv::Mat matGradX;
    cv::Mat matGradY;
    IplImage imgGradX;
    IplImage imgGradY;
};

void MakeScratchGradients(const IplImage* pImgI1, std::vector<int>& vecScratch, CScratchGradients& gradients)
{
    CreateAdvised(gradients.matGradX, pImgI1->height, pImgI1->width, CV_32FC1);
    CreateAdvised(gradients.matGradY, pImgI1->height, pImgI1->width, CV_32FC1);
    gradients.imgGradX = cvIplImage(gradients.matGradX);
    gradients.imgGradY = cvIplImage(gradients.matGradY);
    ComputeGradients(pImgI1, &gradients.imgGradX, &gradients.imgGradY, vecScratch);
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

    pWeightedPixels->bBlocked = bTransposedLayout;
    pWeightedPixels->nThreads = nFaceThreads;
    const std::unique_ptr<CvMat, CMatRelease> pMatJacobian(cvCreateMat(2, nParams, CV_32FC1));

    // The face's aligners walk transposed copies and take the gradients there (ColumnWalk.h);
    // only the public images keep them.
    CScratchGradients scratch;
    const IplImage* pGradX = pImgGradX;
    const IplImage* pGradY = pImgGradY;
    if (!bTransposedLayout && !bPublicImages)
    {
        MakeScratchGradients(pImgI1, pWeightedPixels->vecGradientRows, scratch);
        pGradX = &scratch.imgGradX;
        pGradY = &scratch.imgGradY;
    }
    else if (!bTransposedLayout)
    {
        ComputeGradients(pImgI1, pImgGradX, pImgGradY, pWeightedPixels->vecGradientRows);
    }

    // Zeros first, so that a Jacobian that throws leaves no stale Hessian.
    cvSet(pMatHessian, cvScalarAll(0), NULL);

    // SD_i = J(0,i) * gx + J(1,i) * gy;  H(i,j) += (SD_i * w) * SD_j over pixels with w > 0.
    // Each update is evaluated in double and stored as float; the column-major pixel
    // order fixes the rounding of the accumulated Hessian, which the pass writes whole (a
    // built-in matrix model's in the lanes of PixelLanes.h).
    // The pixels before a failing Jacobian keep their share of the Hessian.
    const int nDone = PrecomputeWeightedPixels(pImgI1, pImgConfMap, pGradX, pGradY, pModel, nParams,
                                               pMatJacobian.get(), vecSDImages, *pWeightedPixels, pMatHessian,
                                               bPublicImages);
    if (nDone < pWeightedPixels->Count())
        return Fail(RegistrationEnd::ModelFailed, "the model's Jacobian failed", summary);

    REGCORE_TIME_PHASE(Inverse);
    cvConvertScale(pMatHessian, pMatHessian, 2, 0);
    // A NaN or infinite Jacobian value reaches the Hessian's diagonal; such a Hessian
    // would give NaN steps, whatever its inversion reports.
    if (!regcore::detail::AllFinite(pMatHessian))
        return Fail(RegistrationEnd::NonFinite, "the Hessian is not finite", summary);
    // OpenCV 4 returns 0 for a singular matrix instead of its determinant.
    if (cvInvert(pMatHessian, pMatHessianInv, CV_LU) == 0)
        return Fail(RegistrationEnd::SingularHessian, "the Hessian is singular", summary);
    if (!regcore::detail::AllFinite(pMatHessianInv))
        return Fail(RegistrationEnd::NonFinite, "the inverse Hessian is not finite", summary);
    return true;
}
