/*
 * Holds the engine, model, picture loader and step vectors for a whole run and lends them to
 * short-lived scenario objects. The overloads without a seed take it from the clock and drop the
 * result; those with one make a run repeatable. The self-checks forward to free functions, and two
 * of them also receive the picture's name and the loader.
 */
#include "Test.h"

#include <ctime>

#include "CorrectnessTests.h"
#include "PerformanceTest.h"
#include "StepByStepDemo.h"

// Both vectors are 3 x 1 floats, the shape of one step: the demo prints the elements as wz, tx and
// ty.
CTest::CTest(const CRunFiles& runFiles)
    : files(runFiles), pMatPrevDeltaP(cvCreateMat(3, 1, CV_32FC1)), pMatDeltaP(cvCreateMat(3, 1, CV_32FC1))
{
}

CTest::~CTest()
{
    // The previous step first, as the two were made.
    pMatPrevDeltaP.reset();
    pMatDeltaP.reset();
}

void CTest::RunStepByStepDemo()
{
    // The clock counts whole seconds, so two runs started within the same second get the same
    // seed.
    RunStepByStepDemo((unsigned int)std::time(NULL));
}

bool CTest::RunStepByStepDemo(unsigned int nSeed)
{
    CStepByStepDemo demo(files, pictures, aligner, model, pMatPrevDeltaP.get(), pMatDeltaP.get());
    return demo.Run(nSeed);
}

void CTest::RunPerformanceTest()
{
    RunPerformanceTest((int64_t)std::time(NULL), NULL);
}

void CTest::RunPerformanceTest(int64_t nSeed, std::vector<CExperimentRecord>* pvecRecords)
{
    RunPerformanceTest(nSeed, CPerformanceSettings(), pvecRecords);
}

bool CTest::RunPerformanceTest(int64_t nSeed, const CPerformanceSettings& settings,
                               std::vector<CExperimentRecord>* pvecRecords)
{
    CPerformanceTest test(files, pictures, aligner, model);
    return test.Run(nSeed, settings, pvecRecords);
}

bool CTest::LoadsPicture()
{
    // The temporary handle releases the image at the end of the expression; only whether it loaded
    // is kept.
    return CImagePtr(pictures.Load(files.strPicture, kLoadColor, true)) != nullptr;
}

bool CTest::TestPixelMapping3DOF()
{
    return CheckPixelMapping3DOF();
}

bool CTest::TestInterpolatePixel()
{
    return CheckInterpolatePixel(files.strPicture, pictures);
}

bool CTest::TestWarpImageI2()
{
    return CheckWarpImageI2(files.strPicture, pictures);
}

bool CTest::TestIsInnerLoopReady()
{
    return CheckIsInnerLoopReady();
}

bool CTest::TestIsReady()
{
    return CheckIsReady();
}
