// Menu choice 2: two passes of 100 registrations of random rigid motions.
#include <ctime>

#include "Console.h"
#include "PictureFile.h"
#include "RandomMotions.h"
#include "SampleStatistics.h"
#include "SceneSettings.h"
#include "Test.h"
#include "TestScene.h"
#include "TextFile.h"
#include "Windows.h"

namespace
{
const int kExperimentCount = kMotionCount;
const int kPassCount = 2;
const float kOuterEps = 0.01f;
const float kInnerEps = 0.01f;

const wchar_t* ReportFileName(int nPass)
{
    return nPass == 1 ? L"stat1.txt" : L"stat2.txt";
}

struct CPassStatistics
{
    CSampleStatistics time;
    CSampleStatistics accuracy;
    CSampleStatistics iterations;
};

void WriteReport(int nPass, CPassStatistics& stats)
{
    FILE* pReport = OpenTextFile(ReportFileName(nPass), L"wt");
    if (pReport == NULL)
    {
        ConsolePrintNarrow("Error: file %ls can't be opened for writing.\n", ReportFileName(nPass));
        return;
    }
    stats.time.Print(pReport, "Image regisgration time");
    stats.accuracy.Print(pReport, "Control point matching accuracy");
    stats.iterations.Print(pReport, "Iteration count");
    std::fclose(pReport);
}
}

void CTest::RunPerformanceTest()
{
    RunPerformanceTest((int64_t)std::time(NULL), NULL);
}

void CTest::RunPerformanceTest(int64_t nSeed, std::vector<CExperimentRecord>* pvecRecords)
{
    CreateSceneWindows();
    // Drawn once, so that both passes replay the same motions.
    CvMat* pMatMotions = CreateRandomMotions(nSeed);

    for (int nPass = 1; nPass <= kPassCount; nPass++)
    {
        if (!RunPerformancePass(nPass, pMatMotions, pvecRecords))
            break;
    }

    DestroySceneWindows();
    cvReleaseMat(&pMatMotions);
}

bool CTest::RunPerformancePass(int nPass, const CvMat* pMatMotions, std::vector<CExperimentRecord>* pvecRecords)
{
    const CvRect rect = SceneRect();
    CPassStatistics stats;
    for (int j = 0; j < kExperimentCount; j++)
    {
        const CMotion motion = MotionAt(pMatMotions, j);
        const float fRotAngle = motion.fRotAngle;
        const float fOffsX = motion.fOffsX;
        const float fOffsY = motion.fOffsY;

        IplImage* pImgTest = LoadPicture(kPictureFileName, kLoadColor);
        if (pImgTest == NULL)
        {
            ConsolePrintNarrow("Error loading image %s.\n", kPictureFileName);
            return false;
        }
        IplImage* pImgI1 = NULL;
        IplImage* pImgI2 = NULL;
        IplImage* pImgConfMap = NULL;
        if (!CreateTestImages(rect, fRotAngle, fOffsX, fOffsY, &pImgI1, &pImgI2, &pImgConfMap, pImgTest))
        {
            ConsolePrintNarrow("Error creating test images.\n");
            return false;
        }

        model.Reset();
        int nIters = 0;
        const clock_t t0 = std::clock();
        const bool bRegistered =
            aligner.Register(pImgI1, pImgConfMap, pImgI2, &model, kOuterEps, &nIters, kInnerEps, nPass);
        const clock_t t1 = std::clock();
        const double dTime = (double)(t1 - t0) / CLOCKS_PER_SEC;
        stats.time.AddSample(dTime);
        stats.iterations.AddSample((double)nIters);

        DrawSceneRect(rect, pImgI1);
        WindowsShow(kWindowI1, pImgI1);
        DrawWarpedRect(rect, model.pMatW, pImgI2);
        WindowsShow(kWindowI2, pImgI2);
        WindowsWaitKey(1);

        const CvPoint2D32f ptCenter = SceneCenter(pImgI1);
        CvMat* pMatTrue = CreateTrueMatrix(ptCenter, fRotAngle, fOffsX, fOffsY);
        const float fAccuracy = ComputeControlPointMatch(rect, model.pMatW, pMatTrue);
        stats.accuracy.AddSample((double)fAccuracy);

        float fEstAngle, fEstOffsX, fEstOffsY;
        model.GetParams(fEstAngle, fEstOffsX, fEstOffsY, ptCenter.x, ptCenter.y);
        ConsolePrintWide(L"Image registration experiment %d.\n", j);
        ConsolePrintWide(L"Control point match accuracy = %0.5g\n", fAccuracy);
        ConsolePrintWide(L"True parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", fRotAngle, fOffsX,
                         fOffsY);
        ConsolePrintWide(L"Estimated parameters: RotAngle = %0.5g OffsX = %0.5g OffsY = %0.5g\n", fEstAngle,
                         fEstOffsX, fEstOffsY);
        ConsolePrintWide(L"Time = %0.3g sec.\n", dTime);
        if (pvecRecords != NULL)
        {
            pvecRecords->push_back({nPass, j, fRotAngle, fOffsX, fOffsY, fEstAngle, fEstOffsX, fEstOffsY, fAccuracy,
                                    nIters, bRegistered});
        }

        cvReleaseImage(&pImgI1);
        cvReleaseImage(&pImgConfMap);
        cvReleaseImage(&pImgI2);
        cvReleaseMat(&pMatTrue);
    }
    WriteReport(nPass, stats);
    return true;
}
