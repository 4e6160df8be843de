// The motion models against OpenCV's ECC on the common protocol: a 216 x 216 crop of
// the picture, a 200 x 200 template warped out of the picture, random motions of four
// kinds, both methods started at the template's nominal place. A registration passes
// when it reports success and the RMS of its warp's eight free elements against the
// truth is at most 0.1. Untimed for the verdict; the median times and their ratio to
// ECC's are printed beside it.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "regcore/ImageAligner.h"
#include "regcore/MotionModels.h"

namespace
{
const int kPictureSide = 216;
const int kTemplateSide = 200;
const double kMaxRms = 0.1;
const int kDefaultDraws = 200;
const int kEccMaxIterations = 100;
const double kEccEpsilon = 1e-5;
const int kEccGaussFiltSize = 5;

typedef cv::Matx33d CWarp;

struct CCase
{
    const char* szName;
    MotionKind kind;
    int nEccMotion;
};

const CCase kCases[] = {{"translation", MotionKind::Translation, cv::MOTION_TRANSLATION},
                        {"rigid", MotionKind::Rigid, cv::MOTION_EUCLIDEAN},
                        {"affine", MotionKind::Affine, cv::MOTION_AFFINE},
                        {"homography", MotionKind::Homography, cv::MOTION_HOMOGRAPHY}};

CWarp Shift(double dX, double dY)
{
    return CWarp(1, 0, dX, 0, 1, dY, 0, 0, 1);
}

double Signed(cv::RNG& rng, double dLow, double dHigh)
{
    const double dValue = rng.uniform(dLow, dHigh);
    return rng.uniform(0, 2) ? dValue : -dValue;
}

// The true warp from template to crop positions: the case's motion about the
// template's centre, then the nominal place, then a shift of 10 to 20 pixels.
CWarp DrawWarp(MotionKind kind, cv::RNG& rng)
{
    const double dShiftX = Signed(rng, 10, 20), dShiftY = Signed(rng, 10, 20);
    CWarp matMotion = CWarp::eye();
    if (kind == MotionKind::Rigid)
    {
        const double dAngle = Signed(rng, 4, 8) * CV_PI / 180;
        matMotion = CWarp(std::cos(dAngle), -std::sin(dAngle), 0, std::sin(dAngle), std::cos(dAngle), 0, 0, 0, 1);
    }
    if (kind == MotionKind::Affine || kind == MotionKind::Homography)
    {
        matMotion = CWarp(rng.uniform(0.95, 1.05), rng.uniform(-0.03, 0.03), 0, rng.uniform(-0.03, 0.03),
                          rng.uniform(0.95, 1.05), 0, 0, 0, 1);
    }
    if (kind == MotionKind::Homography)
    {
        matMotion(2, 0) = Signed(rng, 1e-4, 3e-4);
        matMotion(2, 1) = Signed(rng, 1e-4, 3e-4);
    }
    const double dCentreT = kTemplateSide / 2.0, dCentreP = kPictureSide / 2.0;
    const CWarp matWarp = Shift(dCentreP + dShiftX, dCentreP + dShiftY) * matMotion * Shift(-dCentreT, -dCentreT);
    return matWarp * (1 / matWarp(2, 2));
}

double ElementRms(const CWarp& matA, const CWarp& matB)
{
    double dSum = 0;
    for (int k = 0; k < 8; k++)
    {
        const double dDiff = matA(k / 3, k % 3) / matA(2, 2) - matB(k / 3, k % 3) / matB(2, 2);
        dSum += dDiff * dDiff;
    }
    return std::sqrt(dSum / 8);
}

struct CTrial
{
    cv::Mat matTemplate;
    CWarp matTrue;
};

// The start of both methods: the template where it was cut, unmoved.
CWarp NominalWarp()
{
    const double dOffset = (kPictureSide - kTemplateSide) / 2.0;
    return Shift(dOffset, dOffset);
}

// The core with an aligner of its own for each registration, as a single call makes one,
// or with one aligner kept across the draws of a case, as a series of registrations of
// one size keeps it with its buffers.
bool RunCore(CImageAligner& aligner, const CCase& tc, const CTrial& trial, const cv::Mat& matPicture,
             CWarp& matEstimate)
{
    // I1 is the template in a canvas of the crop's size, ConfMap covering it.
    cv::Mat matI1 = cv::Mat::zeros(matPicture.size(), CV_8UC1);
    cv::Mat matConfMap = cv::Mat::zeros(matPicture.size(), CV_8UC1);
    trial.matTemplate.copyTo(matI1(cv::Rect(0, 0, kTemplateSide, kTemplateSide)));
    matConfMap(cv::Rect(0, 0, kTemplateSide, kTemplateSide)).setTo(255);
    IplImage imgI1 = cvIplImage(matI1), imgI2 = cvIplImage(matPicture), imgConfMap = cvIplImage(matConfMap);
    std::unique_ptr<CScalableModel> pModel = CreateMotionModel(tc.kind);
    const CWarp matStart = NominalWarp();
    if (!pModel->SetWarpMatrix(matStart.val))
        return false;
    CRegistrationOptions options;
    options.nPyramidLevels = 0;
    options.bBorder = true;
    CRegistrationSummary summary;
    const bool bOk = aligner.Register(&imgI1, &imgConfMap, &imgI2, pModel.get(), options, &summary);
    return bOk && pModel->GetWarpMatrix(matEstimate.val);
}

bool RunEcc(const CCase& tc, const CTrial& trial, const cv::Mat& matPicture, CWarp& matEstimate)
{
    const bool bHomography = tc.nEccMotion == cv::MOTION_HOMOGRAPHY;
    cv::Mat matWarp = cv::Mat(NominalWarp()).rowRange(0, bHomography ? 3 : 2);
    matWarp.convertTo(matWarp, CV_32F);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kEccMaxIterations, kEccEpsilon);
    try
    {
        // The warp maps template positions to input positions, as the core's does.
        cv::findTransformECC(trial.matTemplate, matPicture, matWarp, tc.nEccMotion, criteria, cv::noArray(),
                             kEccGaussFiltSize);
    }
    catch (const cv::Exception&)
    {
        return false;
    }
    matEstimate = CWarp::eye();
    for (int k = 0; k < matWarp.rows * 3; k++)
        matEstimate(k / 3, k % 3) = matWarp.at<float>(k / 3, k % 3);
    return true;
}

struct CMethodStats
{
    int nPassed = 0;
    std::vector<double> vecRms;
    std::vector<double> vecMilliseconds;
};

double Median(std::vector<double> vecValues)
{
    if (vecValues.empty())
        return NAN;
    std::nth_element(vecValues.begin(), vecValues.begin() + vecValues.size() / 2, vecValues.end());
    return vecValues[vecValues.size() / 2];
}

template <class TRun>
void Measure(const TRun& run, const CCase& tc, const CTrial& trial, const cv::Mat& matPicture, CMethodStats& stats)
{
    CWarp matEstimate = CWarp::eye();
    const auto tStart = std::chrono::steady_clock::now();
    const bool bOk = run(tc, trial, matPicture, matEstimate);
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - tStart;
    stats.vecMilliseconds.push_back(elapsed.count());
    const double dRms = bOk ? ElementRms(matEstimate, trial.matTrue) : HUGE_VAL;
    stats.vecRms.push_back(dRms);
    stats.nPassed += dRms <= kMaxRms;
}

// With the ECC's row, the ratio of the medians of ECC's time and this method's.
void PrintRow(const char* szCase, const char* szMethod, const CMethodStats& stats, int nDraws,
              const CMethodStats* pEcc = nullptr)
{
    std::printf("%-12s %-6s %5d/%-5d %8.1f%% %12.4f %10.2f", szCase, szMethod, stats.nPassed, nDraws,
                100.0 * stats.nPassed / nDraws, Median(stats.vecRms), Median(stats.vecMilliseconds));
    if (pEcc != nullptr)
        std::printf(" %9.1fx", Median(pEcc->vecMilliseconds) / Median(stats.vecMilliseconds));
    std::printf("\n");
}

bool ParseArguments(int argc, char** argv, std::string& strPicture, int& nDraws)
{
    for (int i = 1; i < argc; i++)
    {
        if (std::strncmp(argv[i], "--picture=", 10) == 0)
            strPicture = argv[i] + 10;
        else if (std::strncmp(argv[i], "--draws=", 8) == 0 && std::atoi(argv[i] + 8) > 0)
            nDraws = std::atoi(argv[i] + 8);
        else
            return false;
    }
    return true;
}
}

int main(int argc, char** argv)
{
    std::string strPicture = REGBENCH_PICTURE;
    int nDraws = kDefaultDraws;
    if (!ParseArguments(argc, argv, strPicture, nDraws))
    {
        std::fprintf(stderr, "usage: motion_protocol [--picture=FILE] [--draws=N]\n");
        return 2;
    }
    cv::Mat matColour = cv::imread(strPicture);
    if (matColour.cols < kPictureSide || matColour.rows < kPictureSide)
    {
        std::fprintf(stderr, "motion_protocol: %s is no picture of at least %d x %d pixels\n", strPicture.c_str(),
                     kPictureSide, kPictureSide);
        return 1;
    }
    cv::Mat matGrey;
    cv::cvtColor(matColour, matGrey, cv::COLOR_RGB2GRAY);
    const cv::Point ptCrop((matGrey.cols - kPictureSide) / 2, (matGrey.rows - kPictureSide) / 2);
    const cv::Mat matPicture = matGrey(cv::Rect(ptCrop.x, ptCrop.y, kPictureSide, kPictureSide)).clone();

    std::printf("%d draws per case, pass: RMS of the warp's elements <= %g\n", nDraws, kMaxRms);
    std::printf("%-12s %-6s %11s %9s %12s %10s %10s\n", "case", "method", "passed", "rate", "median RMS",
                "median ms", "ECC/core");
    for (const CCase& tc : kCases)
    {
        cv::RNG rng(0x5eed + (int)tc.kind);
        CMethodStats core, kept, ecc;
        CImageAligner keptAligner;
        const auto runCore = [](const CCase& c, const CTrial& t, const cv::Mat& m, CWarp& w) {
            CImageAligner aligner;
            return RunCore(aligner, c, t, m, w);
        };
        const auto runKept = [&keptAligner](const CCase& c, const CTrial& t, const cv::Mat& m, CWarp& w) {
            return RunCore(keptAligner, c, t, m, w);
        };
        for (int i = 0; i < nDraws; i++)
        {
            CTrial trial;
            trial.matTrue = DrawWarp(tc.kind, rng);
            // The template's pixels come from the whole picture, also where they lie
            // beyond the crop.
            const CWarp matFromPicture = Shift(ptCrop.x, ptCrop.y) * trial.matTrue;
            cv::warpPerspective(matGrey, trial.matTemplate, cv::Mat(matFromPicture),
                                cv::Size(kTemplateSide, kTemplateSide), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
            Measure(runCore, tc, trial, matPicture, core);
            Measure(runKept, tc, trial, matPicture, kept);
            Measure(RunEcc, tc, trial, matPicture, ecc);
        }
        PrintRow(tc.szName, "core", core, nDraws, &ecc);
        PrintRow(tc.szName, "kept", kept, nDraws, &ecc);
        PrintRow(tc.szName, "ECC", ecc, nDraws);
    }
    return 0;
}
