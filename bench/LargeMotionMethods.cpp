#include "LargeMotionMethods.h"

#include "SceneSettings.h"
#include "TestScene.h"

namespace
{
const float kEps = 0.01f;
const float kInnerEps = 0.01f;

CRegistrationOptions PerformanceTestOptions()
{
    CRegistrationOptions options;
    options.fEps = kEps;
    options.fInnerEps = kInnerEps;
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

void COptionsMethod::Prepare(const CBenchScene&)
{
    model.Reset();
}

bool COptionsMethod::Run(const CBenchScene& scene)
{
    return aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, options, NULL);
}

float COptionsMethod::Accuracy(const CBenchScene& scene) const
{
    return ComputeControlPointMatch(SceneRect(), model.pMatW, scene.pMatTrue);
}

CFeatureMotionMethod::CFeatureMotionMethod() : afRigid(), matRigid(cvMat(2, 3, CV_32FC1, afRigid)) {}

void CFeatureMotionMethod::Prepare(const CBenchScene&)
{
    cvSetIdentity(&matRigid, cvRealScalar(1));
}

bool CFeatureMotionMethod::Run(const CBenchScene& scene)
{
    return EstimateFeatureMotion(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &matRigid).bFound;
}

float CFeatureMotionMethod::Accuracy(const CBenchScene& scene) const
{
    // The control-point match reads the first two rows of a warp: the 2 x 3 map itself.
    return ComputeControlPointMatch(SceneRect(), &matRigid, scene.pMatTrue);
}
