#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core/core_c.h>

#include "CvHandles.h"
#include "ExperimentRecord.h"
#include "PerformanceSettings.h"
#include "PictureLoad.h"
#include "RunFiles.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

// The program's face: one registration engine, warp model, pair of demo step vectors and
// picture loader for the whole run, lent to the scenario that runs. The scenarios and the self-checks
// live in their own files (StepByStepDemo, PerformanceTest, CorrectnessTests).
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

    // Whether the picture can be used; when not, the loader's line says why.
    bool LoadsPicture();

    // Each prints its failure and returns false at its first failed check.
    bool TestPixelMapping3DOF();
    bool TestInterpolatePixel();
    bool TestWarpImageI2();
    bool TestIsInnerLoopReady();
    bool TestIsReady();

private:
    const CRunFiles files;
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    CPictureLoader pictures;
    // The demo's own step vectors, distinct from the aligner's.
    CMatPtr pMatPrevDeltaP;
    CMatPtr pMatDeltaP;
};
