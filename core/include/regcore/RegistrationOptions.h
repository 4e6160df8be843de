#pragma once

#include <optional>

#include "regcore/StopCriterion.h"
#include "regcore/regcore_export.h"

// Settings and outcome of one registration through CImageAligner's options call.

// Why a registration ended. The first three are the convergence monitor's verdicts;
// the others are failures, and the model's warp is then not an estimate.
enum class RegistrationEnd
{
    AccuracyReached,
    Oscillation,
    MaxItersReached,
    BadInput,
    SingularHessian,
    ModelFailed,
    NonFinite,
    NotScalable,
    // Less than fMinOverlap of the weighted region mapped inside I2 at the end.
    NoOverlap,
    // The monitor ended it, but the quality stayed below fMinQuality: no estimate either.
    PoorQuality
};

struct REGCORE_EXPORT CRegistrationOptions
{
    // Outer stop: every element of a step below fEps.
    float fEps = 0.01f;
    // Inner stop: every element of a step's change below fInnerEps.
    float fInnerEps = 0.01f;
    // Gauss-Newton steps per outer iteration, at most.
    int nMaxInnerIters = 1;
    int nMaxOuterIters = 100;
    // Consecutive outer iterations without a lower error that end a registration.
    int nMaxNoImprovement = 5;
    // Pyramid levels of a coarse-to-fine registration: 1 registers at full size only,
    // 0 chooses the count from the image size.
    int nPyramidLevels = 1;
    // Start from a feature-matched rigid motion instead of the model's current warp.
    bool bFeatureStart = false;
    // Estimate a gain and a bias between I1 and I2 with the motion, so that a change of
    // brightness or contrast does not pull the warp.
    bool bPhotometric = false;
    // A pixel whose warped position lacks one of its four neighbours in I2 takes no part
    // in an iteration's error, step or quality. Off, such a pixel reads the missing
    // neighbours as 0, as the classic call and the plain operations do: positions left of
    // or above I2 then read as black while those past its last column or row fade, which
    // pulls rotations whose region reaches an edge.
    bool bBorder = true;
    // Fewest of the weighted region, by weight, that must map inside I2 at the end; less
    // ends as NoOverlap. 0 disables the test.
    float fMinOverlap = 0.25f;
    // Lowest zero-mean normalised correlation of I1 and the warped I2 at the end; less
    // ends as PoorQuality. -1 disables the test.
    float fMinQuality = 0.5f;

    // False, with a static text in *pszError when given, for settings no
    // registration can run with.
    bool IsValid(const char** pszError = nullptr) const;
};

struct CRegistrationSummary
{
    RegistrationEnd end = RegistrationEnd::BadInput;
    // A static text saying what went wrong, null after a verdict of the monitor.
    const char* szFailure = nullptr;
    // Index of the last outer iteration (at the finest level); after a failure in the
    // loop, the index of the iteration that failed.
    int nLastIter = 0;
    // Gauss-Newton steps taken, over all outer iterations and levels.
    int nSteps = 0;
    // Weighted error F of the last step, 0 when no step was taken.
    float fFinalError = 0;
    int nPyramidLevels = 1;
    // Whether the feature start was asked for and used; false after a fallback to
    // the model's own starting warp.
    bool bFeatureStartUsed = false;
    int nFeatureInliers = 0;
    // Why a feature start that was asked for was not used, a static text; null otherwise.
    const char* szFeatureFallback = nullptr;
    // Zero-mean normalised correlation of I1 and the warped I2, weighted by ConfMap, over
    // the pixels whose warped position had all four neighbours inside I2 at the last outer
    // iteration (the pixels that took part, with bBorder); 0 when either is uniform there.
    float fQuality = 0;
    // The weight of the pixels whose warped position had all four neighbours inside I2
    // at the last outer iteration, as a fraction of ConfMap's total weight.
    float fOverlap = 0;
    // I2 ~ fGain * I1 + fBias over the pixels that took part; 1 and 0 without bPhotometric.
    float fGain = 1;
    float fBias = 0;

    // True when the convergence monitor ended it, as the plain Register's true.
    bool EndedByMonitor() const
    {
        return end == RegistrationEnd::AccuracyReached || end == RegistrationEnd::Oscillation ||
               end == RegistrationEnd::MaxItersReached;
    }
};

// A short name of an end, such as "accuracy reached".
REGCORE_EXPORT const char* RegistrationEndName(RegistrationEnd end);

// The end a verdict of the stop tests stands for; none while the verdict is NONE,
// the registration not yet ended.
REGCORE_EXPORT std::optional<RegistrationEnd> RegistrationEndOf(StopCriterion stop);
