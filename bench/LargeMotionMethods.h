#pragma once

#include "RegistrationMethods.h"
#include "regcore/FeatureMotion.h"
#include "regcore/RegistrationOptions.h"

// CImageAligner's options call from the identity warp, with the thresholds of the
// performance test and the given way of reaching far (a pyramid, a feature start).
class COptionsMethod : public CRegistrationMethod
{
public:
    explicit COptionsMethod(const CRegistrationOptions& methodOptions) : options(methodOptions) {}

    void Prepare(const CScene& scene) override;
    bool Run(const CScene& scene) override;
    float Accuracy(const CScene& scene) const override;

    static CRegistrationOptions CoarseToFine();
    static CRegistrationOptions FeatureStarted();

private:
    CRegistrationOptions options;
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
};

// EstimateFeatureMotion alone: ORB keypoints, matching and the RANSAC fit's rigid part.
class CFeatureMotionMethod : public CRegistrationMethod
{
public:
    CFeatureMotionMethod();
    // matRigid points into the object's own array.
    CFeatureMotionMethod(const CFeatureMotionMethod&) = delete;
    CFeatureMotionMethod& operator=(const CFeatureMotionMethod&) = delete;

    void Prepare(const CScene& scene) override;
    bool Run(const CScene& scene) override;
    float Accuracy(const CScene& scene) const override;

private:
    float afRigid[6];
    CvMat matRigid;
};
