#pragma once

#include "RegistrationMethods.h"
#include "regcore/FeatureMotion.h"
#include "regcore/RegistrationOptions.h"

// CImageAligner's options call from the identity warp, with the thresholds of the
// performance test and the given way of reaching far (a pyramid, a feature start).
class COptionsMethod : public CModelMethod
{
public:
    explicit COptionsMethod(const CRegistrationOptions& methodOptions) : options(methodOptions) {}

    void Prepare(const CScene& scene) override;
    bool Run(const CScene& scene) override;
    // At the finest level.
    int Iterations() const override { return summary.nLastIter; }
    const char* End() const override { return RegistrationEndName(summary.end); }

    static CRegistrationOptions CoarseToFine();
    static CRegistrationOptions FeatureStarted();

private:
    CRegistrationOptions options;
    CRegistrationSummary summary;
};

// EstimateFeatureMotion alone: ORB keypoints, matching and the RANSAC fit's rigid part.
class CFeatureMotionMethod : public CRegistrationMethod
{
public:
    void Prepare(const CScene& scene) override;
    bool Run(const CScene& scene) override;
    cv::Matx23f Warp() const override { return matRigid; }
    // "found", else why no motion was found, as "too few matches".
    const char* End() const override { return szEnd; }

private:
    cv::Matx23f matRigid;
    const char* szEnd = "not run";
};
