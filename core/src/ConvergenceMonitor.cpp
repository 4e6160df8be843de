/*
 * Decides after each outer iteration whether a registration goes on, from its error and last step.
 * The monitor carries the lowest error so far and the run of calls that failed to lower it, so
 * calls must follow iteration order. The free functions reduce float column vectors to one
 * magnitude for comparison with a tolerance.
 */
#include "regcore/ConvergenceMonitor.h"

#include <cmath>

namespace
{
inline float Element(const CvMat* pMatVec, int i)
{
    return CV_MAT_ELEM(*pMatVec, float, i, 0);
}

// The first value sets the maximum; a later one replaces it only when strictly greater.
inline void TakeMax(float fValue, int i, float& fMax)
{
    const float fAbs = std::fabs(fValue);
    if (i == 0 || fAbs > fMax)
        fMax = fAbs;
}
}

float MaxAbsElement(const CvMat* pMatVec)
{
    float fMax = 0;
    for (int i = 0; i < pMatVec->rows; i++)
        TakeMax(Element(pMatVec, i), i, fMax);
    return fMax;
}

float MaxAbsDifference(const CvMat* pMatA, const CvMat* pMatB)
{
    float fMax = 0;
    const int nRows = pMatA->rows < pMatB->rows ? pMatA->rows : pMatB->rows;
    for (int i = 0; i < nRows; i++)
        TakeMax(Element(pMatA, i) - Element(pMatB, i), i, fMax);
    return fMax;
}

// The -1 means no error seen yet, so the first call's error becomes the best.
CConvergenceMonitor::CConvergenceMonitor() : nNoImprovement(0), fBestError(-1)
{
}

StopCriterion CConvergenceMonitor::IsReady(const CvMat* pMatDeltaP, float fEps, int nIter, float fError,
                                           int nMaxNoImprovement)
{
    return IsReady(pMatDeltaP, fEps, nIter, fError, nMaxNoImprovement, kMaxOuterIterations);
}

StopCriterion CConvergenceMonitor::IsReady(const CvMat* pMatDeltaP, float fEps, int nIter, float fError,
                                           int nMaxNoImprovement, int nMaxIters)
{
    // An equal error counts as no improvement: with a limit of 2, errors 9, 7, 7, 8 end at the
    // fourth call.
    if (fBestError < 0 || fError < fBestError)
    {
        fBestError = fError;
        nNoImprovement = 0;
    }
    else
    {
        nNoImprovement++;
    }

    // Oscillation outranks the iteration limit, which outranks accuracy.
    if (nNoImprovement >= nMaxNoImprovement)
        return OSCILLATION;
    // nIter counts from 0: a limit of 100 ends at nIter 99.
    if (nIter + 1 >= nMaxIters)
        return MAX_ITERS_REACHED;
    if (pMatDeltaP != NULL && fEps > MaxAbsElement(pMatDeltaP))
        return ACCURACY_REACHED;
    return NONE;
}
