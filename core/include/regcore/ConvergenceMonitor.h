#pragma once

#include "regcore/regcore_export.h"

#include <opencv2/core/core_c.h>

#include "regcore/RegistrationOptions.h"
#include "regcore/StopCriterion.h"

// State of the outer stop test of one registration; make a new one per registration.
class REGCORE_EXPORT CConvergenceMonitor
{
public:
    // The hundredth outer iteration (index 99) is always the last.
    static const int kMaxOuterIterations = CRegistrationOptions().nMaxOuterIters;

    CConvergenceMonitor();

    StopCriterion IsReady(const CvMat* pMatDeltaP, float fEps, int nIter, float fError,
                          int nMaxNoImprovement);
    // The same test with another limit of outer iterations: index nMaxIters - 1 is the last.
    StopCriterion IsReady(const CvMat* pMatDeltaP, float fEps, int nIter, float fError, int nMaxNoImprovement,
                          int nMaxIters);

    int nNoImprovement;
    // Negative until the first error has been seen.
    float fBestError;
};

// Largest absolute element of a column vector, or of the difference of two: the
// first element sets it, a later one replaces it only when strictly greater.
REGCORE_EXPORT float MaxAbsElement(const CvMat* pMatVec);
REGCORE_EXPORT float MaxAbsDifference(const CvMat* pMatA, const CvMat* pMatB);
