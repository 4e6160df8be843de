// One inverse-compositional Gauss-Newton step and the inner stop test.
#include <vector>

#include "MatrixModelPasses.h"
#include "PhaseTimer.h"
#include "PixelExpressions.h"
#include "PixelLanes.h"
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
        const bool bLanes = AsBuiltInMatrixModel(pModel) != NULL;
        return ComputeFittingStep(nParams, bLanes, pImgI1, pImgConfMap, pMatPrevStep, pMatNewStep);
    }
    catch (...)
    {
        return -1;
    }
}

float CImageAligner::ComputeFittingStep(int nParams, bool bLanes, const IplImage* pImgI1,
                                        const IplImage* pImgConfMap, const CvMat* pMatPrevStep, CvMat* pMatNewStep)
{
    // e = I1 - I2(W) + SD * dp_prev,  F = sum w * e^2,  b = sum w * e * SD^T (doubled below).
    // s, e, F and b are floats rounded after every update, each update evaluated in
    // double; the column-major pixel order fixes those roundings. A built-in matrix
    // model's F and b sum in the lanes of PixelLanes.h (bLanes): weighted pixel k in lane
    // k mod 8. The lanes of F come first, then those of each b_j.
    const int nLanes = bLanes ? kPixelLanes : 1;
    std::vector<float> vecLanes((size_t)(nParams + 1) * nLanes, 0.0f);
    int nWeighted = 0;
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
            float* pLane = vecLanes.data() + nWeighted++ % nLanes;
            pLane[0] = AddSquaredError(pLane[0], fE, fW);
            for (int j = 0; j < nParams; j++)
            {
                float& fB = pLane[(size_t)(j + 1) * nLanes];
                fB = AddGradientTerm(fB, CV_IMAGE_ELEM(vecSDImages[j], float, y, x), fE, fW);
            }
        }
    }
    const auto fnSum = [&](int i) {
        const float* pLanes = vecLanes.data() + (size_t)i * nLanes;
        return bLanes ? CombineLanes(pLanes) : pLanes[0];
    };
    for (int j = 0; j < nParams; j++)
        CV_MAT_ELEM(*pMatB, float, j, 0) = fnSum(j + 1);
    SolveStep(pMatPrevStep, pMatNewStep);
    return fnSum(0);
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
