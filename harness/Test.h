#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <opencv2/core/core_c.h>

#include "RandomMotions.h"
#include "SceneSettings.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

// The outcome of one experiment of the performance test.
struct CExperimentRecord
{
    int nPass;
    int nExperiment;
    float fTrueAngle;
    float fTrueOffsX;
    float fTrueOffsY;
    float fEstimatedAngle;
    float fEstimatedOffsX;
    float fEstimatedOffsY;
    float fAccuracy;
    int nIters;
    bool bRegistered;
};

// The bench: one registration engine and warp model for the whole run, the
// scenarios that drive them and the self-checks of the core.
class CTest
{
public:
    CTest();
    ~CTest();
    CTest(const CTest&) = delete;
    CTest& operator=(const CTest&) = delete;

    // The scenarios seed their random motions from the clock; the overloads take
    // the seed instead, so that a run can be reproduced.
    void RunStepByStepDemo();
    void RunStepByStepDemo(unsigned int nSeed);
    void RunPerformanceTest();
    void RunPerformanceTest(int64_t nSeed, std::vector<CExperimentRecord>* pvecRecords);

    void TestPixelMapping3DOF();
    void TestInterpolatePixel();
    void TestWarpImageI2();
    void TestIsInnerLoopReady();
    void TestIsReady();

private:
    // Sizes the aligner's buffers and precomputes for the scene; false, said in one line, when it cannot.
    bool PrepareDemo(const CSceneImages& scene);
    // The demo's outer iterations, shown, printed and logged; crit receives why they stopped.
    // False, said in one line, when a step or an update fails.
    bool IterateDemo(const CSceneImages& scene, FILE* pLog, StopCriterion& crit);
    // Shows and prints the registered scene against its true motion.
    void ShowDemoResult(const CSceneImages& scene, const CMotion& motion);
    bool RunPerformancePass(int nPass, const CvMat* pMatMotions, std::vector<CExperimentRecord>* pvecRecords);

    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    // The demo's own step vectors, distinct from the aligner's.
    CvMat* pMatPrevDeltaP;
    CvMat* pMatDeltaP;
};
