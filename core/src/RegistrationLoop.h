#pragma once

// The outer and inner iterations of one registration, written once for every way of
// taking its steps: Register runs them over its packed pixels, and the core's tests
// run them over the public WarpImageI2 and ComputeStep to hold the two to the same bits.

#include <cmath>
#include <optional>

#include <opencv2/core/core_c.h>

#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel.h"
#include "regcore/RegistrationOptions.h"

namespace regcore::detail
{
inline bool AllFinite(const CvMat* pMat)
{
    for (int r = 0; r < pMat->rows; r++)
        for (int c = 0; c < pMat->cols; c++)
            if (!std::isfinite(CV_MAT_ELEM(*pMat, float, r, c)))
                return false;
    return true;
}

inline void Fail(RegistrationEnd end, const char* szFailure, CRegistrationSummary& summary)
{
    summary.end = end;
    summary.szFailure = szFailure;
}
}

// Iterates from the model's current warp until the convergence monitor or a failure
// ends it. warp() resamples I2 through the model; step() takes one Gauss-Newton step
// from pMatPrevDeltaP into pMatDeltaP and returns F, negative on failure. Adds its
// steps to summary.nSteps and sets the end, the last outer index and the final error.
template <class TWarp, class TStep>
void RunRegistrationLoop(const TWarp& warp, const TStep& step, CPixelMappingModel* pModel, CvMat* pMatPrevDeltaP,
                         CvMat* pMatDeltaP, const CRegistrationOptions& options, CRegistrationSummary& summary)
{
    using namespace regcore::detail;
    CConvergenceMonitor monitor;
    for (int i = 0;; i++)
    {
        summary.nLastIter = i;
        warp();
        cvSet(pMatPrevDeltaP, cvScalarAll(0), NULL);

        float fError = 0;
        for (int j = 1;; j++)
        {
            fError = step();
            if (fError < 0)
                return Fail(RegistrationEnd::BadInput, "a Gauss-Newton step was refused", summary);
            summary.nSteps++;
            summary.fFinalError = fError;
            // A NaN or infinite step would carry into the model's warp and never end.
            if (!std::isfinite(fError) || !AllFinite(pMatDeltaP))
                return Fail(RegistrationEnd::NonFinite, "the error or the step is not finite", summary);
            const StopCriterion innerVerdict =
                j < options.nMaxInnerIters ? CImageAligner::IsInnerLoopReady(pMatPrevDeltaP, pMatDeltaP,
                                                                             options.fInnerEps)
                                           : MAX_ITERS_REACHED;
            cvCopy(pMatDeltaP, pMatPrevDeltaP, NULL);
            if (innerVerdict != NONE)
                break;
        }

        if (!pModel->Update(pMatDeltaP))
            return Fail(RegistrationEnd::ModelFailed, "the model's update failed", summary);
        const std::optional<RegistrationEnd> end = RegistrationEndOf(monitor.IsReady(
            pMatDeltaP, options.fEps, i, fError, options.nMaxNoImprovement, options.nMaxOuterIters));
        if (end)
        {
            summary.end = *end;
            summary.szFailure = nullptr;
            return;
        }
    }
}
