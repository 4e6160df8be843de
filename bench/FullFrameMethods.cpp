/*
 * Wraps each way of registering a full frame as a pair of closures, run and restart, that the
 * benchmark can time alike. The closures refer to the caller's frames and share their results, and
 * the Registrar, through shared pointers, so copies of a CFrameMethod work on the same state. Each
 * run writes a warp from reference to moving positions at full size, whatever scale the method
 * worked at. Only the face's methods hand out phase times, which stay valid until their next run.
 */
#include "FullFrameMethods.h"

#include <string>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "regcore/FeatureMotion.h"
#include "regcore/regcore.hpp"

namespace
{
// Four levels reach down to 1/8 of the frame's size.
const int kEccLevels = 4;
const int kEccMaxIterations = 100;
const double kEccEpsilon = 1e-5;
const int kEccGaussFiltSize = 5;
const int kFeatureHeight = 240;

// The face on the calling thread alone for nThreads 1, on all cores otherwise.
regcore::RegistrationOptions FaceOptions(int nThreads)
{
    regcore::RegistrationOptions options;
    options.motion = regcore::Motion::Rigid;
    options.pyramidLevels = 0;
    // On a machine with a single core "all" is also 1, and both cases then ask for one thread.
    options.threads = nThreads == 1 ? 1 : 0;
    return options;
}

CFrameMethod IndependentCalls(const CFullFrames& frames, int nThreads, const char* szName)
{
    CFrameMethod method;
    method.strName = szName;
    method.nThreads = nThreads;
    method.bFace = true;
    method.nMaxFrames = (int)frames.vecMoving.size();
    // Nothing carries over between the calls, but restart must still be callable, as an empty
    // std::function throws.
    method.restart = [] {};
    // Held outside the lambda's body because pPhases points into it after run has returned.
    auto pResult = std::make_shared<regcore::RegistrationResult>();
    method.run = [&frames, pResult, nThreads](int i, cv::Matx33d& matWarp, const CPhaseTimes*& pPhases) {
        *pResult =
            regcore::registerImages(frames.matFixed, frames.vecMoving[i], FaceOptions(nThreads), frames.matWeights);
        matWarp = pResult->warp;
        pPhases = &pResult->phases;
        return pResult->success;
    };
    return method;
}

CFrameMethod SeriesRegistrar(const CFullFrames& frames, int nThreads, const char* szName)
{
    CFrameMethod method;
    method.strName = szName;
    method.nThreads = nThreads;
    method.bFace = true;
    method.nMaxFrames = (int)frames.vecMoving.size();
    auto pRegistrar = std::make_shared<regcore::Registrar>(FaceOptions(nThreads));
    // Replaces the Registrar behind the shared pointer, so run, which holds the same pointer, sees
    // one without a reference and sets it again on its next call.
    method.restart = [pRegistrar, nThreads] { *pRegistrar = regcore::Registrar(FaceOptions(nThreads)); };
    auto pResult = std::make_shared<regcore::RegistrationResult>();
    method.run = [&frames, pRegistrar, pResult](int i, cv::Matx33d& matWarp, const CPhaseTimes*& pPhases) {
        // The reference's copy belongs to the series' first frame.
        if (!pRegistrar->hasReference())
            pRegistrar->setReference(frames.matFixed, frames.matWeights);
        *pResult = pRegistrar->registerImage(frames.vecMoving[i]);
        matWarp = pResult->warp;
        pPhases = &pResult->phases;
        return pResult->success;
    };
    return method;
}

// ECC on each level of the pyramids from the coarsest, the shift doubled between levels.
bool EccPyramid(const cv::Mat& matFixed, const cv::Mat& matMoving, const cv::Mat& matWeights, cv::Matx33d& matWarp)
{
    std::vector<cv::Mat> vecFixed, vecMoving;
    cv::buildPyramid(matFixed, vecFixed, kEccLevels - 1);
    cv::buildPyramid(matMoving, vecMoving, kEccLevels - 1);
    // The coarsest level starts from no motion; each finer one starts from the result below it.
    cv::Mat matEcc = cv::Mat::eye(2, 3, CV_32F);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kEccMaxIterations, kEccEpsilon);
    for (int nLevel = kEccLevels - 1; nLevel >= 0; nLevel--)
    {
        // Positions double from one level to the next, and the shift with them, while the rotation
        // stays: a shift of 1.5 at level 3 starts level 2 at 3. The coarsest level has nothing
        // below it to scale.
        if (nLevel < kEccLevels - 1)
            matEcc.col(2) *= 2;
        cv::Mat matMask;
        // findTransformECC needs a mask of the template's size. Each one is taken from the full
        // weights, and nearest sampling brings in no values between 0 and 255.
        cv::resize(matWeights, matMask, vecFixed[nLevel].size(), 0, 0, cv::INTER_NEAREST);
        try
        {
            // With the reference as the template, the warp maps its positions to those of the
            // moving frame, the direction of the truth. The call throws when it cannot align the
            // images; that counts as a failed registration and leaves matWarp unwritten.
            cv::findTransformECC(vecFixed[nLevel], vecMoving[nLevel], matEcc, cv::MOTION_EUCLIDEAN, criteria, matMask,
                                 kEccGaussFiltSize);
        }
        catch (const cv::Exception&)
        {
            return false;
        }
    }
    matWarp = cv::Matx33d::eye();
    // Copies the 2 x 3 map row by row over the identity: k = 5 is row 1, column 2, the vertical
    // shift.
    for (int k = 0; k < 6; k++)
        matWarp(k / 3, k % 3) = matEcc.at<float>(k / 3, k % 3);
    return true;
}

CFrameMethod Ecc(const CFullFrames& frames, int nEccFrames)
{
    CFrameMethod method;
    method.strName = "ECC, 4 levels coarse to fine";
    method.nMaxFrames = nEccFrames;
    method.restart = [] {};
    method.run = [&frames](int i, cv::Matx33d& matWarp, const CPhaseTimes*& pPhases) {
        pPhases = nullptr;
        return EccPyramid(frames.matFixed, frames.vecMoving[i], frames.matWeights, matWarp);
    };
    return method;
}

// The reduction that brings the frame's height to about kFeatureHeight, a power of two:
// a bicubically upscaled picture has too few corners at full size.
int FeatureReduction(cv::Size size)
{
    // Doubles while the next halving still leaves at least 240 rows: 1080 stops at 4 (270 rows),
    // 2160 at 8 (270 rows), and 479 stays at 1.
    int nReduction = 1;
    while (size.height / (nReduction * 2) >= kFeatureHeight)
        nReduction *= 2;
    return nReduction;
}

cv::Mat ReducedBy(const cv::Mat& mat, int nReduction, int nInterpolation)
{
    // Without a reduction the result shares the pixels of mat.
    if (nReduction == 1)
        return mat;
    cv::Mat matReduced;
    cv::resize(mat, matReduced, cv::Size(mat.cols / nReduction, mat.rows / nReduction), 0, 0, nInterpolation);
    return matReduced;
}

// EstimateFeatureMotion on the frames reduced by nReduction, its shift scaled back.
bool FeatureWarp(const CFullFrames& frames, int i, int nReduction, cv::Matx33d& matWarp)
{
    cv::Mat matFixed = ReducedBy(frames.matFixed, nReduction, cv::INTER_AREA);
    cv::Mat matMoving = ReducedBy(frames.vecMoving[i], nReduction, cv::INTER_AREA);
    cv::Mat matWeights = ReducedBy(frames.matWeights, nReduction, cv::INTER_NEAREST);
    // These are headers over the three matrices' pixels, so the matrices must live until the
    // estimate is done.
    IplImage imgI1 = cvIplImage(matFixed), imgI2 = cvIplImage(matMoving), imgConfMap = cvIplImage(matWeights);
    float afRigid[6];
    // A header over afRigid: what the estimate writes into matRigid is read from the array below.
    CvMat matRigid = cvMat(2, 3, CV_32FC1, afRigid);
    if (!EstimateFeatureMotion(&imgI1, &imgConfMap, &imgI2, &matRigid).bFound)
        return false;
    const cv::Matx33d matScale(nReduction, 0, 0, 0, nReduction, 0, 0, 0, 1);
    const cv::Matx33d matReduced(afRigid[0], afRigid[1], afRigid[2], afRigid[3], afRigid[4], afRigid[5], 0, 0, 1);
    // Scales down, applies the reduced warp and scales up again. This leaves the rotation as it is
    // and multiplies the shift by nReduction: 2.5 pixels at 1/4 size become 10.
    matWarp = matScale * matReduced * matScale.inv();
    return true;
}

CFrameMethod Features(const CFullFrames& frames, int nEccFrames, int nReduction)
{
    CFrameMethod method;
    method.strName = nReduction == 1 ? "ORB + RANSAC, full size" : "ORB + RANSAC, 1/" + std::to_string(nReduction) + " size";
    method.nMaxFrames = nEccFrames;
    method.restart = [] {};
    method.run = [&frames, nReduction](int i, cv::Matx33d& matWarp, const CPhaseTimes*& pPhases) {
        pPhases = nullptr;
        return FeatureWarp(frames, i, nReduction, matWarp);
    };
    return method;
}
}

// The order is part of the contract: BenchSize reads the first three rows by index, so new methods
// belong behind them.
std::vector<CFrameMethod> FullFrameMethods(const CFullFrames& frames, int nEccFrames)
{
    const int nAll = cv::getNumberOfCPUs();
    std::vector<CFrameMethod> vecMethods;
    vecMethods.push_back(IndependentCalls(frames, 1, "registerImages, threads 1"));
    vecMethods.push_back(IndependentCalls(frames, nAll, "registerImages, threads 0 (all)"));
    vecMethods.push_back(SeriesRegistrar(frames, nAll, "Registrar, threads 0 (all)"));
    vecMethods.push_back(SeriesRegistrar(frames, 1, "Registrar, threads 1"));
    vecMethods.push_back(Ecc(frames, nEccFrames));
    vecMethods.push_back(Features(frames, nEccFrames, 1));
    const int nReduction = FeatureReduction(frames.matFixed.size());
    if (nReduction > 1)
        vecMethods.push_back(Features(frames, nEccFrames, nReduction));
    return vecMethods;
}
