#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

#include <opencv2/core/core_c.h>

#include "PerformanceSettings.h"
#include "RandomMotions.h"
#include "RunFiles.h"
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
    // Seconds of processor time spent in the registration.
    double dTime;
};

// The bench: one registration engine and warp model for the whole run, the
// scenarios that drive them and the self-checks of the core.
class CTest
{
public:
    explicit CTest(const CRunFiles& runFiles = CRunFiles());
    ~CTest();
    CTest(const CTest&) = delete;
    CTest& operator=(const CTest&) = delete;

    // The scenarios seed their random motions from the clock; the overloads take
    // the seed instead, so that a run can be reproduced. Those that return a result
    // return false when the run could not be completed: no picture or scene, or a
    // log or report that could not be written.
    void RunStepByStepDemo();
    bool RunStepByStepDemo(unsigned int nSeed);
    void RunPerformanceTest();
    void RunPerformanceTest(int64_t nSeed, std::vector<CExperimentRecord>* pvecRecords);
    bool RunPerformanceTest(int64_t nSeed, const CPerformanceSettings& settings,
                            std::vector<CExperimentRecord>* pvecRecords);

    // Each prints its failure and returns false at its first failed check.
    bool TestPixelMapping3DOF();
    bool TestInterpolatePixel();
    bool TestWarpImageI2();
    bool TestIsInnerLoopReady();
    bool TestIsReady();

private:
    // Sizes the aligner's buffers and precomputes for the scene; false, said in one line, when it cannot.
    bool PrepareDemo(const CSceneImages& scene);
    // The demo's outer iterations, shown, printed and logged; crit receives why they stopped.
    // False, said in one line, when a step or an update fails.
    bool IterateDemo(const CSceneImages& scene, FILE* pLog, StopCriterion& crit);
    // Shows and prints the registered scene against its true motion.
    void ShowDemoResult(const CSceneImages& scene, const CMotion& motion);
    enum PassOutcome
    {
        kPassReported,
        kPassNotReported,  // every experiment ran, the report could not be written
        kPassNoScene,      // the picture or a scene could not be made: the test ends
    };
    PassOutcome RunPerformancePass(int nPass, const CvMat* pMatMotions, const CPerformanceSettings& settings,
                                   std::vector<CExperimentRecord>* pvecRecords);

    const CRunFiles files;
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    // The demo's own step vectors, distinct from the aligner's.
    CvMat* pMatPrevDeltaP;
    CvMat* pMatDeltaP;
};
