/*
 * Fits two kinds of registration to the benchmark's scenes: the aligner with either of two option
 * sets, and the feature estimate alone. Both option sets start from the same thresholds and change
 * one field each. Prepare comes before Run and clears the last scene's motion, Run stores the new
 * one, and Accuracy compares it with the scene's true warp.
 */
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

void COptionsMethod::Prepare(const CScene&)
{
    // Without this the model would still hold the last scene's warp when Run passes it to
    // Register.
    model.Reset();
}

bool COptionsMethod::Run(const CScene& scene)
{
    return aligner.Register(scene.pImgI1.get(), scene.pImgConfMap.get(), scene.pImgI2.get(), &model, options, NULL);
}

float COptionsMethod::Accuracy(const CScene& scene) const
{
    return ComputeControlPointMatch(SceneRect(), model.pMatW, scene.pMatTrue.get());
}

// matRigid is a header over afRigid, so an estimate written through it lands in that array.
CFeatureMotionMethod::CFeatureMotionMethod() : afRigid(), matRigid(cvMat(2, 3, CV_32FC1, afRigid)) {}

void CFeatureMotionMethod::Prepare(const CScene&)
{
    // Back to no motion, so that Accuracy does not see an earlier scene's estimate if Run writes
    // none.
    cvSetIdentity(&matRigid, cvRealScalar(1));
}

bool CFeatureMotionMethod::Run(const CScene& scene)
{
    return EstimateFeatureMotion(scene.pImgI1.get(), scene.pImgConfMap.get(), scene.pImgI2.get(), &matRigid).bFound;
}

float CFeatureMotionMethod::Accuracy(const CScene& scene) const
{
    // The control-point match reads the first two rows of a warp: the 2 x 3 map itself.
    return ComputeControlPointMatch(SceneRect(), &matRigid, scene.pMatTrue.get());
}
