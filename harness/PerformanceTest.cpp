// Menu choice 2: two passes of 100 registrations of random rigid motions.
#include "PerformanceTest.h"

#include <ctime>

#include "Console.h"
#include "ReportFile.h"
#include "SampleStatistics.h"
#include "SceneSettings.h"
#include "TestScene.h"
#include "Windows.h"

// The three series of one pass's report.
struct CPassStatistics
{
    CSampleStatistics time;
    CSampleStatistics accuracy;
    CSampleStatistics iterations;
};

namespace
{
// A registration that converged ends well below a pixel off (at most 0.79 px over 110 runs
// of the default picture, whose passes average below 0.16 px); one that ends in a wrong
// minimum is 6 to 130 px off. A mean above 1 px thus means that registrations did not
// converge: 640 x 480 pictures averaged 0.16 px, 800 x 600 0.95 px (3 of 100 far off),
// 1024 x 768 12.9 px, 4000 x 3000 117 px.
const double kMaxConvergedMeanAccuracy = 1.0;

const char* ReportFileName(int nPass)
{
    return nPass == 1 ? "stat1.txt" : "stat2.txt";
}

bool WriteReport(const std::string& strPath, CPassStatistics& stats)
{
    return WriteReportFile(strPath, [&stats](FILE* pReport) {
        // Misspelt on purpose: readers of the reports find the block by this label.
        stats.time.Print(pReport, "Image regisgration time");
        stats.accuracy.Print(pReport, "Control point matching accuracy");
        stats.iterations.Print(pReport, "Iteration count");
    });
}
}

CPerformanceTest::CPerformanceTest(const CRunFiles& runFiles, CPictureLoader& lentPictures,
                                   CImageAligner& lentAligner, CPixelMappingModel3DOF& lentModel)
    : files(runFiles), pictures(lentPictures), aligner(lentAligner), model(lentModel)
{
}

bool CPerformanceTest::RunExperiment(int nPass, int j, const CMotion& motion, CPassStatistics& stats,
                                     std::vector<CExperimentRecord>* pvecRecords)
{
    const CvRect rect = SceneRect();
    IplImage* pImgPicture = pictures.Load(files.strPicture, kLoadColor, true);
    if (pImgPicture == NULL)
        return false;
    CScene scene;
    if (!CreateScene(rect, motion.fRotAngle, motion.fOffsX, motion.fOffsY, pImgPicture, &scene))
    {
        ConsolePrint("Error creating test images.\n");
        return false;
    }

    // Only the registration lies between the two clock readings.
    model.Reset();
    int nIters = 0;
    const clock_t t0 = std::clock();
    const bool bRegistered = aligner.Register(scene.pImgI1.get(), scene.pImgConfMap.get(), scene.pImgI2.get(), &model,
                                              kPerformanceEps, &nIters, kPerformanceEps, nPass);
    const clock_t t1 = std::clock();
    const double dTime = (double)(t1 - t0) / CLOCKS_PER_SEC;
    stats.time.AddSample(dTime);
    stats.iterations.AddSample((double)nIters);

    DrawSceneRect(rect, scene.pImgI1.get());
    WindowsShow(kWindowI1, scene.pImgI1.get());
    DrawWarpedRect(rect, model.pMatW, scene.pImgI2.get());
    WindowsShow(kWindowI2, scene.pImgI2.get());
    WindowsWaitKey(1);

    const float fAccuracy = ComputeControlPointMatch(rect, model.pMatW, scene.pMatTrue.get());
    stats.accuracy.AddSample((double)fAccuracy);

    const CvPoint2D32f ptCenter = SceneCenter(scene.pImgI1.get());
    float fEstAngle, fEstOffsX, fEstOffsY;
    model.GetParams(fEstAngle, fEstOffsX, fEstOffsY, ptCenter.x, ptCenter.y);
    ConsolePrint("Image registration experiment %d.\n", j);
    ConsolePrint("Control point match accuracy = %0.5g\n", fAccuracy);
    ConsolePrint("True parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", motion.fRotAngle, motion.fOffsX,
                 motion.fOffsY);
    ConsolePrint("Estimated parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", fEstAngle, fEstOffsX,
                 fEstOffsY);
    ConsolePrint("Time = %0.3g sec.\n", dTime);
    if (pvecRecords != NULL)
    {
        pvecRecords->push_back({nPass, j, motion.fRotAngle, motion.fOffsX, motion.fOffsY, fEstAngle, fEstOffsX,
                                fEstOffsY, fAccuracy, nIters, bRegistered, dTime});
    }
    return true;
}

bool CPerformanceTest::Run(int64_t nSeed, const CPerformanceSettings& settings,
                           std::vector<CExperimentRecord>* pvecRecords)
{
    CreateSceneWindows();
    // Drawn once, so that both passes replay the same motions.
    const CMatPtr pMatMotions(
        CreateRandomMotions(nSeed, settings.nExperiments, settings.dSigmaAngle, settings.dSigmaShift));

    // A report that cannot be written does not keep the next pass from running.
    bool bCompleted = true;
    for (int nPass : settings.vecPasses)
    {
        const PassOutcome outcome = RunPass(nPass, pMatMotions.get(), settings, pvecRecords);
        bCompleted = bCompleted && outcome == kPassReported;
        if (outcome == kPassNoScene)
            break;
    }

    DestroySceneWindows();
    return bCompleted;
}

CPerformanceTest::PassOutcome CPerformanceTest::RunPass(int nPass, const CvMat* pMatMotions,
                                                        const CPerformanceSettings& settings,
                                                        std::vector<CExperimentRecord>* pvecRecords)
{
    CPassStatistics stats;
    if (settings.fnProgress)
        settings.fnProgress(nPass, 0, settings.nExperiments);
    for (int j = 0; j < settings.nExperiments; j++)
    {
        if (!RunExperiment(nPass, j, MotionAt(pMatMotions, j), stats, pvecRecords))
            return kPassNoScene;
        if (settings.fnProgress)
            settings.fnProgress(nPass, j + 1, settings.nExperiments);
    }
    const bool bReported = WriteReport(files.OutputPath(ReportFileName(nPass)), stats);
    const double dMeanAccuracy = stats.accuracy.GetMean();
    if (dMeanAccuracy > kMaxConvergedMeanAccuracy)
    {
        ConsolePrint("Warning: the mean control point match accuracy of pass %d is %0.5g pixels; the "
                     "registrations did not converge.\n",
                     nPass, dMeanAccuracy);
    }
    return bReported ? kPassReported : kPassNotReported;
}
