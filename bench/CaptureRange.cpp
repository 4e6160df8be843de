/*
 * Measures how large a motion each registration method can still recover. PrintCaptureRange reads
 * the picture and, for each shift length, has CountSuccesses draw motions and build one scene per
 * motion. Each scene goes to all methods in turn, so the columns of a row compare the same
 * motions. One generator runs through the whole table, so a row's motions also depend on the draws
 * made for the rows before it.
 */
#include "CaptureRange.h"

#include <cmath>
#include <cstdio>

#include <opencv2/core.hpp>

#include "PictureFile.h"
#include "TestScene.h"

namespace
{
// The motions' own seed, apart from the performance test's.
const uint64_t kCaptureSeed = 20240611;
const float kSuccessPixels = 1.0f;
const double kTwoPi = 6.283185307179586;

bool Succeeds(CRegistrationMethod& method, const CScene& scene)
{
    method.Prepare(scene);
    if (!method.Run(scene))
        return false;
    // The bound is strict: an error of exactly 1 pixel is a miss.
    return method.Accuracy(scene) < kSuccessPixels;
}

// Adds each method's successes on nTrials motions of one shift length.
bool CountSuccesses(const IplImage* pImgPicture, int nShift, int nTrials, cv::RNG& rng,
                    const std::vector<CCaptureMethod>& vecMethods, std::vector<int>& vecSuccesses)
{
    for (int t = 0; t < nTrials; t++)
    {
        const double dDirection = rng.uniform(0.0, kTwoPi);
        // The float divisor keeps half degrees: a shift of 15 gives angles within 7.5 degrees,
        // where an integer division would give 7.
        const float fRotAngle = rng.uniform(-nShift / 2.0f, nShift / 2.0f);
        CScene scene;
        // Each scene gets a fresh clone, while pImgPicture itself stays with PrintCaptureRange,
        // which releases it.
        if (!CreateScene(SceneRect(), fRotAngle, (float)(nShift * std::cos(dDirection)),
                         (float)(nShift * std::sin(dDirection)), cvCloneImage(pImgPicture), &scene))
            return false;
        for (size_t m = 0; m < vecMethods.size(); m++)
            vecSuccesses[m] += Succeeds(*vecMethods[m].pMethod, scene);
    }
    return true;
}

void PrintHeader(int nTrials, const std::vector<CCaptureMethod>& vecMethods)
{
    std::printf("\nCapture range: registrations below %g px of control-point error, of %d motions per shift\n"
                "(a random direction, an angle uniform in +-(shift / 2) degrees)\n%8s",
                kSuccessPixels, nTrials, "shift px");
    for (const CCaptureMethod& method : vecMethods)
        std::printf(" %20s", method.strName.c_str());
    std::printf("\n");
}
}

const std::vector<int>& CaptureShifts()
{
    static const std::vector<int> vecShifts = {2, 4, 6, 8, 10, 12, 15, 20, 25, 30};
    return vecShifts;
}

bool PrintCaptureRange(const char* szPictureFile, int nTrials, const std::vector<CCaptureMethod>& vecMethods)
{
    IplImage* pImgPicture = ReadPicture(szPictureFile, kLoadColor).pImg;
    if (pImgPicture == NULL)
        return false;
    cv::RNG rng(kCaptureSeed);
    PrintHeader(nTrials, vecMethods);
    for (int nShift : CaptureShifts())
    {
        // CountSuccesses only adds, so each row needs counters that start at zero.
        std::vector<int> vecSuccesses(vecMethods.size(), 0);
        if (!CountSuccesses(pImgPicture, nShift, nTrials, rng, vecMethods, vecSuccesses))
        {
            cvReleaseImage(&pImgPicture);
            return false;
        }
        std::printf("%8d", nShift);
        for (int nSuccesses : vecSuccesses)
            std::printf(" %19.1f%%", 100.0 * nSuccesses / nTrials);
        std::printf("\n");
    }
    cvReleaseImage(&pImgPicture);
    return true;
}
