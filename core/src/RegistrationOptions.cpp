// Validity of the registration settings and the names of the ways a registration ends.
#include "regcore/RegistrationOptions.h"

#include <cmath>

namespace
{
// Returns false in every case, so that a check can report its reason and leave in one statement; a
// caller that wants no reason passes null.
bool Refuse(const char* szWhy, const char** pszError)
{
    if (pszError != nullptr)
        *pszError = szWhy;
    return false;
}
}

// The checks run in order and the first one that fails gives the reason. On success pszError is
// left untouched.
bool CRegistrationOptions::IsValid(const char** pszError) const
{
    // A negative or zero threshold is merely never met; NaN compares false with everything
    // and would silently turn the accuracy test off.
    if (std::isnan(fEps) || std::isnan(fInnerEps))
        return Refuse("a threshold is not a number", pszError);
    // The inner loop counts its steps from 1, so a limit of 1 ends it after a single step without
    // testing the accuracy.
    if (nMaxInnerIters < 1)
        return Refuse("at least one Gauss-Newton step per outer iteration is needed", pszError);
    if (nMaxOuterIters < 1)
        return Refuse("at least one outer iteration is needed", pszError);
    if (nMaxNoImprovement < 1)
        return Refuse("the no-improvement limit must be at least 1", pszError);
    if (nPyramidLevels < 0)
        return Refuse("the pyramid level count must be 0 (automatic) or more", pszError);
    // Written as a negated range so that NaN is refused too: both comparisons are false for it,
    // and the negation makes the test true.
    if (!(fMinOverlap >= 0 && fMinOverlap <= 1))
        return Refuse("the minimum overlap must lie in [0, 1]", pszError);
    if (!(fMinQuality >= -1 && fMinQuality <= 1))
        return Refuse("the minimum quality must lie in [-1, 1]", pszError);
    return true;
}

// An empty result tells RunRegistrationLoop to go on with the next outer iteration. The ends that
// stand for failures have no stop criterion and do not come from here.
std::optional<RegistrationEnd> RegistrationEndOf(StopCriterion stop)
{
    switch (stop)
    {
    case ACCURACY_REACHED:
        return RegistrationEnd::AccuracyReached;
    case OSCILLATION:
        return RegistrationEnd::Oscillation;
    case MAX_ITERS_REACHED:
        return RegistrationEnd::MaxItersReached;
    case NONE:
        break;
    }
    return std::nullopt;
}

const char* RegistrationEndName(RegistrationEnd end)
{
    // The names are string literals, so the returned pointer stays valid and needs no freeing.
    switch (end)
    {
    case RegistrationEnd::AccuracyReached:
        return "accuracy reached";
    case RegistrationEnd::Oscillation:
        return "oscillation";
    case RegistrationEnd::MaxItersReached:
        return "iteration limit reached";
    case RegistrationEnd::BadInput:
        return "bad input";
    case RegistrationEnd::SingularHessian:
        return "singular Hessian";
    case RegistrationEnd::ModelFailed:
        return "model failed";
    case RegistrationEnd::NonFinite:
        return "non-finite value";
    case RegistrationEnd::NotScalable:
        return "not scalable";
    case RegistrationEnd::NoOverlap:
        return "no overlap";
    case RegistrationEnd::PoorQuality:
        return "poor quality";
    }
    // Reached only by a value outside the cases above, so that callers still get a string and not
    // null.
    return "unknown";
}
