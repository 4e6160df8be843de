// The unattended registration loop.
#include "WeightedPixels.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"

bool CImageAligner::Register(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                             CPixelMappingModel* pModel, float fEps, int* pnIters, float fInnerEps,
                             int nMaxInnerIters)
{
    if (pnIters != NULL)
        *pnIters = 0;
    if (pImgI1 == NULL || pImgI2 == NULL)
        return false;
    // I2 of another size would be warped to an all-zero image; refuse it instead.
    if (pImgI2->width != pImgI1->width || pImgI2->height != pImgI1->height)
        return false;

    if (!Alloc(pModel, pImgI1->width, pImgI1->height))
        return false;
    if (!Precompute(pImgI1, pImgConfMap, pModel))
        return false;

    pPaddedI2->Assign(pImgI2, FitsBuffers(pImgI2));
    const bool bStopped = Iterate(pModel, fEps, pnIters, fInnerEps, nMaxInnerIters);
    // The warped image of the last outer iteration, as WarpImageI2 would have left it.
    StoreWarpedPixels(*pWeightedPixels, pImgWarpedI2);
    return bStopped;
}

bool CImageAligner::Iterate(CPixelMappingModel* pModel, float fEps, int* pnIters, float fInnerEps,
                            int nMaxInnerIters)
{
    CConvergenceMonitor monitor;
    for (int i = 0;; i++)
    {
        WarpWeightedPixels(*pPaddedI2, pModel, *pWeightedPixels);
        cvSet(pMatPrevDeltaP, cvScalarAll(0), NULL);

        float fError = 0;
        for (int j = 1;; j++)
        {
            fError = ComputeWeightedStep(pModel);
            if (fError < 0)
                return false;
            const StopCriterion innerVerdict =
                j < nMaxInnerIters ? IsInnerLoopReady(pMatPrevDeltaP, pMatDeltaP, fInnerEps) : MAX_ITERS_REACHED;
            cvCopy(pMatDeltaP, pMatPrevDeltaP, NULL);
            if (innerVerdict != NONE)
                break;
        }

        if (!pModel->Update(pMatDeltaP))
            return false;
        if (monitor.IsReady(pMatDeltaP, fEps, i, fError, kMaxNoImprovement) != NONE)
        {
            if (pnIters != NULL)
                *pnIters = i;
            return true;
        }
    }
}

float CImageAligner::ComputeWeightedStep(const CPixelMappingModel* pModel)
{
    // Asked once per step, as ComputeStep asks.
    const int nParams = pModel->GetParamCount();
    if (!FitsParamCount(nParams) || nParams != pWeightedPixels->nParams)
        return -1;
    const float fError = AccumulateWeightedStep(*pWeightedPixels, pMatPrevDeltaP, pMatB);
    SolveStep(pMatPrevDeltaP, pMatDeltaP);
    return fError;
}
