// The unattended registration loop.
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

    CConvergenceMonitor monitor;
    if (!Alloc(pModel, pImgI1->width, pImgI1->height))
        return false;
    if (!Precompute(pImgI1, pImgConfMap, pModel))
        return false;

    for (int i = 0;; i++)
    {
        WarpImageI2(pImgI2, pImgConfMap, pModel);
        cvSet(pMatPrevDeltaP, cvScalarAll(0), NULL);

        float fError = 0;
        for (int j = 1;; j++)
        {
            fError = ComputeStep(pModel, pImgI1, pImgConfMap, pMatPrevDeltaP, pMatDeltaP);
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
