/*
 * Fits CImageAligner and OpenCV's ECC to the same sequence: Prepare resets the estimate, Run
 * refines it in place, and Accuracy compares it with the scene's true matrix. Accuracy therefore
 * speaks of the latest Run only.
 */
#include "RegistrationMethods.h"

#include <opencv2/core/core_c.h>
#include <opencv2/video/tracking.hpp>

#include "RandomMotions.h"
#include "SceneSettings.h"
#include "TestScene.h"

namespace
{
const int kEccMaxIterations = 100;
const double kEccEpsilon = 1e-5;
const int kEccGaussFiltSize = 5;
}

void CAlignerMethod::Prepare(const CScene&)
{
    model.Reset();
}

bool CAlignerMethod::Run(const CScene& scene)
{
    int nIters = 0;
    return aligner.Register(scene.pImgI1.get(), scene.pImgConfMap.get(), scene.pImgI2.get(), &model, kPerformanceEps,
                            &nIters, kPerformanceEps, nMaxInnerIters);
}

float CAlignerMethod::Accuracy(const CScene& scene) const
{
    // The model's matrix is compared as it stands, without the inversion that ECC's warp needs.
    return ComputeControlPointMatch(SceneRect(), model.pMatW, scene.pMatTrue.get());
}

void CEccMethod::Prepare(const CScene&)
{
    // findTransformECC reads its start from this matrix and overwrites it, so without the reset
    // one scene's result would start the next.
    matWarp = cv::Mat::eye(2, 3, CV_32F);
}

bool CEccMethod::Run(const CScene& scene)
{
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kEccMaxIterations, kEccEpsilon);
    try
    {
        // I2 is passed as the template and I1 as the input, because the mask belongs to the input
        // image. The warp thus maps I2 positions to I1 positions.
        cv::findTransformECC(cv::cvarrToMat(scene.pImgI2.get()), cv::cvarrToMat(scene.pImgI1.get()), matWarp,
                             cv::MOTION_EUCLIDEAN, criteria, cv::cvarrToMat(scene.pImgConfMap.get()),
                             kEccGaussFiltSize);
    }
    catch (const cv::Exception&)
    {
        // It throws when the correlation cannot be maximised, e.g. for non-overlapping images.
        return false;
    }
    return true;
}

float CEccMethod::Accuracy(const CScene& scene) const
{
    // The inverse maps I1 positions to I2 positions, as the true matrix does.
    cv::Mat matInverse;
    cv::invertAffineTransform(matWarp, matInverse);
    // Only a header over matInverse's data, which must outlive the comparison.
    CvMat matEstimate = cvMat(matInverse);
    return ComputeControlPointMatch(SceneRect(), &matEstimate, scene.pMatTrue.get());
}
