// The per-registration precomputation of CImageAligner.
#include <cmath>
#include <memory>
#include <typeinfo>

#include <opencv2/imgproc/imgproc_c.h>

#include "RegistrationLoop.h"
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
// Sobel's 3 x 3 kernel times 1/8 gives a gradient of 1 on a ramp of one level per pixel.
const double kGradientScale = 0.125;
const int kSobelAperture = 3;

struct CMatRelease
{
    void operator()(CvMat* pMat) const { cvReleaseMat(&pMat); }
};

bool Fail(RegistrationEnd end, const char* szFailure, CRegistrationSummary& summary)
{
    regcore_detail::Fail(end, szFailure, summary);
    return false;
}

inline float Jacobian(const CvMat* pMatJacobian, int nRow, int nCol)
{
    return CV_MAT_ELEM(*pMatJacobian, float, nRow, nCol);
}

// SD_i = J(0,i) * gx + J(1,i) * gy, evaluated in double and stored as float, into the
// packed arrays; nParams is a constant where the caller knows it, so that the loop can
// vectorize. TJacobian(pt) fills pMatJacobian as the model's GetJacobian does.
// Returns the number of pixels done before a failing Jacobian.
template <class TJacobian>
inline int FillSteepestDescent(const TJacobian& jacobian, const CvMat* pMatJacobian, int nParams,
                               CWeightedPixels& pixels)
{
    const int nCount = pixels.Count();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const float* pGx = pixels.vecGx.data();
    const float* pGy = pixels.vecGy.data();
    for (int k = 0; k < nCount; k++)
    {
        if (!jacobian(cvPoint2D32f(pX[k], pY[k])))
            return k;
        for (int i = 0; i < nParams; i++)
        {
            pixels.SD(i)[k] = (float)(Jacobian(pMatJacobian, 0, i) * (double)pGx[k] +
                                      Jacobian(pMatJacobian, 1, i) * (double)pGy[k]);
        }
    }
    return nCount;
}

void ComputeGradients(const IplImage* pImgI1, IplImage* pImgGradX, IplImage* pImgGradY)
{
    REGCORE_TIME_PHASE(Gradients);
    cvSobel(pImgI1, pImgGradX, 1, 0, kSobelAperture);
    cvConvertScale(pImgGradX, pImgGradX, kGradientScale, 0);
    cvSobel(pImgI1, pImgGradY, 0, 1, kSobelAperture);
    cvConvertScale(pImgGradY, pImgGradY, kGradientScale, 0);
}

bool AllFinite(const std::vector<float>& vecValues)
{
    int nNonFinite = 0;
    for (float fValue : vecValues)
        nNonFinite += !std::isfinite(fValue);
    return nNonFinite == 0;
}

// H(i,j) = H(i,j) + (SD_i * w) * SD_j over the first nCount pixels, for a parameter
// count N, 0 when it is only known at run time. SD_i * w is exact in double (a float
// times a byte), so each term is one rounding of w * SD_i * SD_j and equal for (i,j)
// and (j,i), and so is each sum: one triangle is summed and mirrored.
template <int N>
void AccumulateHessian(CWeightedPixels& pixels, int nCount, CvMat* pMatHessian)
{
    const int nParams = N > 0 ? N : pixels.nParams;
    const int nStride = pixels.Count();
    const float* pSD = pixels.vecSD.data();
    const float* pW = pixels.vecW.data();
    CAccumulators<N * N> h(pixels.vecSums, nParams * nParams);
    for (int k = 0; k < nCount; k++)
    {
        for (int j = 0; j < nParams; j++)
        {
            for (int i = 0; i <= j; i++)
            {
                float& fH = h[i * nParams + j];
                fH = (float)(fH + ((double)pSD[(size_t)i * nStride + k] * pW[k]) * pSD[(size_t)j * nStride + k]);
            }
        }
    }
    for (int j = 0; j < nParams; j++)
    {
        for (int i = 0; i <= j; i++)
        {
            CV_MAT_ELEM(*pMatHessian, float, i, j) = h[i * nParams + j];
            CV_MAT_ELEM(*pMatHessian, float, j, i) = h[i * nParams + j];
        }
    }
}
}

int CImageAligner::ComputeSteepestDescent(const IplImage* pImgConfMap, const CPixelMappingModel* pModel,
                                          CvMat* pMatJacobian)
{
    REGCORE_TIME_PHASE(SteepestDescent);
    // The built-in model is called directly, so that its Jacobian inlines; any other
    // model, derived ones included, is asked through its virtual GetJacobian.
    const int kRigidParams = CPixelMappingModel3DOF::kParamCount;
    if (const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel))
    {
        // A Jacobian on the stack, which the compiler can keep in registers.
        float afJacobian[2 * kRigidParams];
        CvMat matJacobian = cvMat(2, kRigidParams, CV_32FC1, afJacobian);
        const int nDone = FillSteepestDescent([pRigid, &matJacobian](const CvPoint2D32f& pt)
                                              { return pRigid->CPixelMappingModel3DOF::GetJacobian(&matJacobian, pt); },
                                              &matJacobian, kRigidParams, *pWeightedPixels);
        StoreSteepestDescent(*pWeightedPixels, pImgConfMap, nDone, vecSDImages);
        return nDone;
    }
    const int nDone = FillSteepestDescent([pModel, pMatJacobian](const CvPoint2D32f& pt)
                                          { return pModel->GetJacobian(pMatJacobian, pt); },
                                          pMatJacobian, pWeightedPixels->nParams, *pWeightedPixels);
    StoreSteepestDescent(*pWeightedPixels, pImgConfMap, nDone, vecSDImages);
    return nDone;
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

    ComputeGradients(pImgI1, pImgGradX, pImgGradY);

    cvSet(pMatHessian, cvScalarAll(0), NULL);

    // SD_i = J(0,i) * gx + J(1,i) * gy;  H(i,j) += (SD_i * w) * SD_j over pixels with w > 0.
    // Each update is evaluated in double and stored as float; the column-major pixel
    // order fixes the rounding of the accumulated Hessian. The pixels before a failing
    // Jacobian keep their share of the Hessian, as in one interleaved pass.
    {
        REGCORE_TIME_PHASE(Packing);
        PackWeightedPixels(pImgI1, pImgConfMap, pImgGradX, pImgGradY, nParams, *pWeightedPixels);
    }
    const int nDone = ComputeSteepestDescent(pImgConfMap, pModel, pMatJacobian.get());
    pWeightedPixels->bFiniteSD = AllFinite(pWeightedPixels->vecSD);
    REGCORE_TIME_PHASE(Hessian);
    if (nParams == CPixelMappingModel3DOF::kParamCount)
        AccumulateHessian<CPixelMappingModel3DOF::kParamCount>(*pWeightedPixels, nDone, pMatHessian);
    else
        AccumulateHessian<0>(*pWeightedPixels, nDone, pMatHessian);
    if (nDone < pWeightedPixels->Count())
        return Fail(RegistrationEnd::ModelFailed, "the model's Jacobian failed", summary);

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
