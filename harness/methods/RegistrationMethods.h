#pragma once

#include <opencv2/core.hpp>

#include "BenchScenes.h"
#include "RandomMotions.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"
#include "regcore/RegistrationOptions.h"

// A registration method as the benchmark and the sweep drive it: Prepare and the
// reading of the estimate stay outside the timed region, Run is the one call that is
// timed. An object holds the buffers of one registration at a time: threads each
// need their own.
class CRegistrationMethod
{
public:
    virtual ~CRegistrationMethod() = default;
    virtual void Prepare(const CScene& scene) = 0;
    // False when the method reports a failure.
    virtual bool Run(const CScene& scene) = 0;
    // The last estimate as a 2 x 3 map from I1 positions to I2 positions.
    virtual cv::Matx23f Warp() const = 0;
    // The last estimate as an angle in degrees and the shift of ptCentre.
    virtual CMotion Estimate(const CScene& scene, CvPoint2D32f ptCentre) const;
    // The index of the last outer iteration; -1 for a method that has no such count.
    virtual int Iterations() const { return -1; }
    // The phases of the last Run, for a method that registers with an aligner; null otherwise.
    virtual const CPhaseTimes* PhaseTimes() const { return nullptr; }
    // How the last Run ended or why it failed, a short static text such as "accuracy reached".
    virtual const char* End() const = 0;

    // Control-point match of the last estimate against the scene's true motion, in pixels,
    // at the corners of the scene rectangle or of rect.
    float Accuracy(const CScene& scene) const;
    float Accuracy(const CScene& scene, const CvRect& rect) const;
};

// A method whose estimate is the rigid model's warp, registered by an aligner that
// keeps its buffers from one scene to the next.
class CModelMethod : public CRegistrationMethod
{
public:
    cv::Matx23f Warp() const override;
    // Read by the model, as the performance test reads it.
    CMotion Estimate(const CScene& scene, CvPoint2D32f ptCentre) const override;
    const CPhaseTimes* PhaseTimes() const override { return &aligner.PhaseTimes(); }

protected:
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
};

// CImageAligner::Register from the identity warp, with the thresholds of the
// performance test. One aligner serves every scene, as in the performance test.
// It runs the options call with the plain Register's settings, which the plain call
// itself makes, to learn how the registration ended.
class CAlignerMethod : public CModelMethod
{
public:
    explicit CAlignerMethod(int nInnerIters) : nMaxInnerIters(nInnerIters) {}

    void Prepare(const CScene& scene) override;
    bool Run(const CScene& scene) override;
    int Iterations() const override { return nIters; }
    const char* End() const override { return RegistrationEndName(summary.end); }

private:
    int nMaxInnerIters;
    int nIters = 0;
    CRegistrationSummary summary;
};

// OpenCV's cv::findTransformECC with a Euclidean motion, template I2 and input I1
// under ConfMap; its warp maps I2 positions to I1 positions and is inverted for Warp.
class CEccMethod : public CRegistrationMethod
{
public:
    void Prepare(const CScene& scene) override;
    bool Run(const CScene& scene) override;
    cv::Matx23f Warp() const override;
    // "criteria met" when findTransformECC returned (its iteration limit or its
    // correlation step reached), else why it threw.
    const char* End() const override { return szEnd; }

private:
    cv::Mat matWarp;
    const char* szEnd = "not run";
};
