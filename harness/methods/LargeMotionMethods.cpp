/*
 * Puts two ways of registering widely displaced images behind the common method interface: the
 * aligner with a pyramid or a feature start, and feature matching alone. Prepare clears the last
 * result, Run leaves the new one in the object, and the accessors read it from there.
 */
#include "LargeMotionMethods.h"

#include <cstring>

namespace
{
CRegistrationOptions PerformanceTestOptions()
{
    CRegistrationOptions options;
    options.fEps = kPerformanceEps;
    options.fInnerEps = kPerformanceEps;
    options.nMaxInnerIters = 1;
    return options;
}
}

CRegistrationOptions COptionsMethod::CoarseToFine()
{
    CRegistrationOptions options = PerformanceTestOptions();
    options.nPyramidLevels = 0;
    return options;
}

CRegistrationOptions COptionsMethod::FeatureStarted()
{
    CRegistrationOptions options = PerformanceTestOptions();
    options.bFeatureStart = true;
    return options;
}

void COptionsMethod::Prepare(const CScene&)
{
    model.Reset();
    summary = CRegistrationSummary();
}

bool COptionsMethod::Run(const CScene& scene)
{
    return aligner.Register(scene.pImgI1.get(), scene.pImgConfMap.get(), scene.pImgI2.get(), &model, options,
                            &summary);
}

void CFeatureMotionMethod::Prepare(const CScene&)
{
    matRigid = cv::Matx23f(1, 0, 0, 0, 1, 0);
    szEnd = "not run";
}

bool CFeatureMotionMethod::Run(const CScene& scene)
{
    // This header points at matRigid's own values, so a motion written through it is what Warp
    // returns.
    CvMat matTarget = cvMat(2, 3, CV_32FC1, matRigid.val);
    const CFeatureMotion found =
        EstimateFeatureMotion(scene.pImgI1.get(), scene.pImgConfMap.get(), scene.pImgI2.get(), &matTarget);
    // The core words its reasons for the feature start that it mostly serves.
    const char* const szPrefix = "feature start: ";
    // "feature start: too few matches" becomes "too few matches" by moving the pointer past the
    // prefix. No text is copied, so szFailure must point to text that outlives this call.
    szEnd = found.bFound ? "found" : found.szFailure;
    if (szEnd != nullptr && std::strncmp(szEnd, szPrefix, std::strlen(szPrefix)) == 0)
        szEnd += std::strlen(szPrefix);
    // A failure without a stated reason still needs a text, because End hands this pointer out.
    if (szEnd == nullptr)
        szEnd = "not found";
    return found.bFound;
}
