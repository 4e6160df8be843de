/*
 * Runs the aligner and OpenCV's ECC behind one interface and turns their results into comparable
 * figures. Prepare resets the object, Run registers one scene, and Warp then gives the estimate as
 * a map from I1 to I2 positions. From that map the base class derives the angle, the shift of a
 * centre and the control-point match; model-based methods ask the model for angle and shift
 * instead.
 */
#include "RegistrationMethods.h"

#include <cmath>

#include <opencv2/core/core_c.h>
#include <opencv2/video/tracking.hpp>

#include "RandomMotions.h"
#include "TestScene.h"
#include "regcore/ConvergenceMonitor.h"

namespace
{

const int kEccMaxIterations = 100;
const double kEccEpsilon = 1e-5;
const int kEccGaussFiltSize = 5;

const double kDegreesPerRadian = 180.0 / CV_PI;
}

CMotion CRegistrationMethod::Estimate(const CScene&, CvPoint2D32f ptCenter) const
{
    // A rotation by the angle about the centre, followed by the centre's shift.
    const cv::Matx23f matW = Warp();
    // Taken from the first row, so the sign is that of cv::getRotationMatrix2D: a row starting
    // (0.866, 0.5) gives about +30 degrees.
    const double dAngle = std::atan2((double)matW(0, 1), (double)matW(0, 0)) * kDegreesPerRadian;
    const double dCenterX = ((double)matW(0, 0) * ptCenter.x + (double)matW(0, 1) * ptCenter.y) + matW(0, 2);
    const double dCenterY = ((double)matW(1, 0) * ptCenter.x + (double)matW(1, 1) * ptCenter.y) + matW(1, 2);
    // The shift is how far the centre itself moves, not the matrix's last column: if (100, 50)
    // maps to (103, 48), it is (3, -2) whatever the angle.
    return {(float)dAngle, (float)(dCenterX - ptCenter.x), (float)(dCenterY - ptCenter.y)};
}

float CRegistrationMethod::Accuracy(const CScene& scene) const
{
    return Accuracy(scene, SceneRect());
}

float CRegistrationMethod::Accuracy(const CScene& scene, const CvRect& rect) const
{
    // matEstimate only points into this local copy, which must therefore live until the match is
    // computed.
    cv::Matx23f matW = Warp();
    CvMat matEstimate = cvMat(2, 3, CV_32FC1, matW.val);
    return ComputeControlPointMatch(rect, &matEstimate, scene.pMatTrue.get());
}

void CAlignerMethod::Prepare(const CScene&)
{
    model.Reset();
    nIters = 0;
    summary = CRegistrationSummary();
}

bool CAlignerMethod::Run(const CScene& scene)
{
    CRegistrationOptions options;
    options.fEps = kPerformanceEps;
    options.fInnerEps = kPerformanceEps;
    // Counts below 1 are raised to 1.
    options.nMaxInnerIters = nMaxInnerIters > 1 ? nMaxInnerIters : 1;
    options.nMaxOuterIters = CConvergenceMonitor::kMaxOuterIterations;
    options.nMaxNoImprovement = CImageAligner::kMaxNoImprovement;
    const bool bStopped = aligner.Register(scene.pImgI1.get(), scene.pImgConfMap.get(), scene.pImgI2.get(), &model,
                                           options, &summary);
    // After a failed run Iterations gives 0, whatever the summary holds.
    nIters = bStopped ? summary.nLastIter : 0;
    return bStopped;
}

cv::Matx23f CModelMethod::Warp() const
{
    // cvarrToMat shares the model's data, but the conversion to Matx copies it, so the result does
    // not follow later changes of the model. The conversion needs exactly 2 x 3, hence the row
    // range.
    const cv::Matx23f matW = cv::cvarrToMat(model.pMatW).rowRange(0, 2);
    return matW;
}

CMotion CModelMethod::Estimate(const CScene&, CvPoint2D32f ptCenter) const
{
    CMotion motion = {0, 0, 0};
    model.GetParams(motion.fRotAngle, motion.fOffsX, motion.fOffsY, ptCenter.x, ptCenter.y);
    return motion;
}

void CEccMethod::Prepare(const CScene&)
{
    // findTransformECC takes its starting warp from this matrix and needs it as 2 x 3 floats for a
    // Euclidean motion.
    matWarp = cv::Mat::eye(2, 3, CV_32F);
    szEnd = "not run";
}

bool CEccMethod::Run(const CScene& scene)
{
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kEccMaxIterations, kEccEpsilon);
    try
    {
        // matWarp is both start and result: a second Run without Prepare would continue from the
        // previous estimate.
        cv::findTransformECC(cv::cvarrToMat(scene.pImgI2.get()), cv::cvarrToMat(scene.pImgI1.get()), matWarp,
                             cv::MOTION_EUCLIDEAN, criteria, cv::cvarrToMat(scene.pImgConfMap.get()),
                             kEccGaussFiltSize);
    }
    catch (const cv::Exception& e)
    {
        // It throws when the correlation cannot be maximised, e.g. for non-overlapping images.
        szEnd = e.code == cv::Error::StsNoConv ? "no convergence" : "OpenCV failed";
        return false;
    }
    szEnd = "criteria met";
    return true;
}

cv::Matx23f CEccMethod::Warp() const
{
    // The inverse maps I1 positions to I2 positions, as the true matrix does.
    cv::Mat matInverse;
    cv::invertAffineTransform(matWarp, matInverse);
    const cv::Matx23f matW = matInverse;
    return matW;
}
