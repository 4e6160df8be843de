// One inverse-compositional Gauss-Newton step and the inner stop test.
#include "PhaseTimer.h"
#include "PixelExpressions.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"

namespace
{
bool HasRows(const CvMat* pMat, int nRows)
{
    return CV_MAT_TYPE(pMat->type) == CV_32FC1 && pMat->rows == nRows && pMat->cols == 1;
}
}

float CImageAligner::ComputeStep(const CPixelMappingModel* pModel, const IplImage* pImgI1,
                                 const IplImage* pImgConfMap, const CvMat* pMatPrevStep, CvMat* pMatNewStep)
{
    if (pImgI1 == NULL || pImgConfMap == NULL || pModel == NULL || pMatPrevStep == NULL || pMatNewStep == NULL)
        return -1;
    const int nParams = pModel->GetParamCount();
    if (!FitsBuffers(pImgI1) || !FitsBuffers(pImgConfMap) || !FitsParamCount(nParams) ||
        !HasRows(pMatPrevStep, nParams) || !HasRows(pMatNewStep, nParams))
        return -1;
    try
    {
        return ComputeFittingStep(nParams, pImgI1, pImgConfMap, pMatPrevStep, pMatNewStep);
    }
    catch (...)
    {
        return -1;
    }
}

float CImageAligner::ComputeFittingStep(int nParams, const IplImage* pImgI1, const IplImage* pImgConfMap,
                                        const CvMat* pMatPrevStep, CvMat* pMatNewStep)
{
    float fError = 0;
    cvSet(pMatB, cvScalarAll(0), NULL);

    // e = I1 - I2(W) + SD * dp_prev,  F = sum w * e^2,  b = sum w * e * SD^T (doubled below).
    // s, e, F and b are floats rounded after every update, each update evaluated in
    // double; the column-major pixel order fixes those roundings.
    for (int x = 0; x < pImgI1->width; x++)
    {
        for (int y = 0; y < pImgI1->height; y++)
        {
            const float fW = CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x);
            if (fW == 0)
                continue;
            const float fD = (float)((int)CV_IMAGE_ELEM(pImgI1, unsigned char, y, x) -
                                     (int)CV_IMAGE_ELEM(pImgWarpedI2, unsigned char, y, x));
            float fS = 0;
            for (int j = 0; j < nParams; j++)
            {
                const float fSD = CV_IMAGE_ELEM(vecSDImages[j], float, y, x);
                fS = AddStepTerm(fS, fSD, CV_MAT_ELEM(*pMatPrevStep, float, j, 0));
            }
            const float fE = ErrorOf(fS, fD);
            fError = AddSquaredError(fError, fE, fW);
            for (int j = 0; j < nParams; j++)
            {
                float& fB = CV_MAT_ELEM(*pMatB, float, j, 0);
                fB = AddGradientTerm(fB, CV_IMAGE_ELEM(vecSDImages[j], float, y, x), fE, fW);
            }
        }
    }

    SolveStep(pMatPrevStep, pMatNewStep);
    return fError;
}

void CImageAligner::SolveStep(const CvMat* pMatPrevStep, CvMat* pMatNewStep)
{
    REGCORE_TIME_PHASE(Solve);
    cvConvertScale(pMatB, pMatB, 2, 0);
    // dp = dp_prev - H^-1 * b
    cvGEMM(pMatHessianInv, pMatB, 1, NULL, 0, pMatStep, 0);
    cvScaleAdd(pMatStep, cvScalar(-1, 0, 0, 0), pMatPrevStep, pMatNewStep);
}

StopCriterion CImageAligner::IsInnerLoopReady(const CvMat* pMatPrevDeltaP, const CvMat* pMatDeltaP, float fEps)
{
    if (pMatPrevDeltaP == NULL || pMatDeltaP == NULL)
        return NONE;
    return fEps > MaxAbsDifference(pMatDeltaP, pMatPrevDeltaP) ? ACCURACY_REACHED : NONE;
}
