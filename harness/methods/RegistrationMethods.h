#pragma once

#include <opencv2/core.hpp>

#include "BenchScenes.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

// A registration method as the benchmark drives it: Prepare and Accuracy stay
// outside the timed region, Run is the one call that is timed.
class CRegistrationMethod
{
public:
    virtual ~CRegistrationMethod() = default;
    virtual void Prepare(const CBenchScene& scene) = 0;
    // False when the method reports a failure.
    virtual bool Run(const CBenchScene& scene) = 0;
    // Control-point match of the last estimate against the scene's true motion, in pixels.
    virtual float Accuracy(const CBenchScene& scene) const = 0;
};

// CImageAligner::Register from the identity warp, with the thresholds of the
// performance test. One aligner serves every scene, as in the performance test.
class CAlignerMethod : public CRegistrationMethod
{
public:
    explicit CAlignerMethod(int nInnerIters) : nMaxInnerIters(nInnerIters) {}

    void Prepare(const CBenchScene& scene) override;
    bool Run(const CBenchScene& scene) override;
    float Accuracy(const CBenchScene& scene) const override;

private:
    int nMaxInnerIters;
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
};

// OpenCV's cv::findTransformECC with a Euclidean motion, template I2 and input I1
// under ConfMap; its warp maps I2 positions to I1 positions.
class CEccMethod : public CRegistrationMethod
{
public:
    void Prepare(const CBenchScene& scene) override;
    bool Run(const CBenchScene& scene) override;
    float Accuracy(const CBenchScene& scene) const override;

private:
    cv::Mat matWarp;
};
