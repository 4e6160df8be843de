#include "RegistrationMethods.h"

#include <opencv2/core/core_c.h>
#include <opencv2/video/tracking.hpp>

#include "SceneImages.h"
#include "TestScene.h"

namespace
{
const float kEps = 0.01f;
const float kInnerEps = 0.01f;

const int kEccMaxIterations = 100;
const double kEccEpsilon = 1e-5;
const int kEccGaussFiltSize = 5;
}

void CAlignerMethod::Prepare(const CBenchScene&)
{
    model.Reset();
}

bool CAlignerMethod::Run(const CBenchScene& scene)
{
    int nIters = 0;
    return aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, kEps, &nIters, kInnerEps,
                            nMaxInnerIters);
}

float CAlignerMethod::Accuracy(const CBenchScene& scene) const
{
    return ComputeControlPointMatch(SceneRect(), model.pMatW, scene.pMatTrue);
}

void CEccMethod::Prepare(const CBenchScene&)
{
    matWarp = cv::Mat::eye(2, 3, CV_32F);
}

bool CEccMethod::Run(const CBenchScene& scene)
{
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, kEccMaxIterations, kEccEpsilon);
    try
    {
        cv::findTransformECC(cv::cvarrToMat(scene.pImgI2), cv::cvarrToMat(scene.pImgI1), matWarp,
                             cv::MOTION_EUCLIDEAN, criteria, cv::cvarrToMat(scene.pImgConfMap), kEccGaussFiltSize);
    }
    catch (const cv::Exception&)
    {
        // It throws when the correlation cannot be maximised, e.g. for non-overlapping images.
        return false;
    }
    return true;
}

float CEccMethod::Accuracy(const CBenchScene& scene) const
{
    // The inverse maps I1 positions to I2 positions, as the true matrix does.
    cv::Mat matInverse;
    cv::invertAffineTransform(matWarp, matInverse);
    CvMat matEstimate = cvMat(matInverse);
    return ComputeControlPointMatch(SceneRect(), &matEstimate, scene.pMatTrue);
}
