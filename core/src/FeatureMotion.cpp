// The feature-matched rigid motion: ORB, nearest-descriptor matching and a RANSAC fit.
#include "regcore/FeatureMotion.h"

#include <cmath>
#include <exception>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "FeatureMatches.h"
#include "FeatureMotionDetail.h"
#include "regcore/ImageAligner.h"

namespace
{
// ORB's keypoint budget per image: the scene region of the default picture holds less,
// and more in I2 only cost matching time.
const int kMaxKeypoints = 300;
const float kOrbScaleFactor = 1.2f;
// One scale: a rigid motion changes no sizes, and every further level of ORB's own
// pyramid costs about as much as the first.
const int kOrbLevels = 1;
// Largest distance, in pixels of I2, of a match that agrees with the fit.
const double kRansacThreshold = 3.0;
const size_t kRansacIterations = 2000;
const double kRansacConfidence = 0.99;
const size_t kRefineIterations = 10;
// ORB's default margin: it keeps no keypoint closer to an image's border, and reads
// no pixel further from a keypoint than this.
const int kOrbBorder = 31;
// A rigid scene gives a fitted scale near 1; one further off is a wrong fit.
const double kMaxScaleChange = 0.1;
}

cv::Mat FitSimilarity(const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
                      std::vector<uchar>& vecInliers)
{
    return cv::estimateAffinePartial2D(vecPoints1, vecPoints2, vecInliers, cv::RANSAC, kRansacThreshold,
                                       kRansacIterations, kRansacConfidence, kRefineIterations);
}

cv::Mat FitAffine(const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
                  std::vector<uchar>& vecInliers)
{
    return cv::estimateAffine2D(vecPoints1, vecPoints2, vecInliers, cv::RANSAC, kRansacThreshold, kRansacIterations,
                                kRansacConfidence, kRefineIterations);
}

cv::Mat FitHomography(const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
                      std::vector<uchar>& vecInliers)
{
    return cv::findHomography(vecPoints1, vecPoints2, cv::RANSAC, kRansacThreshold, vecInliers, (int)kRansacIterations,
                              kRansacConfidence);
}

namespace
{
bool SameSize(const IplImage* pImgA, const IplImage* pImgB)
{
    return pImgA->width == pImgB->width && pImgA->height == pImgB->height;
}

bool IsRigidMatrix(const CvMat* pMat)
{
    return pMat != NULL && CV_IS_MAT(pMat) && CV_MAT_TYPE(pMat->type) == CV_32FC1 && pMat->rows == 2 &&
           pMat->cols == 3;
}
}

const char* CheckFeatureImages(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                               bool bAnySizeI2)
{
    // The images that the registration takes, and no others.
    if (!CImageAligner::IsUsableImage(pImgI1) || !CImageAligner::IsUsableImage(pImgConfMap) ||
        !CImageAligner::IsUsableImage(pImgI2))
        return "feature start: I1, ConfMap and I2 must be 8-bit single-channel images with pixels, without "
               "ROI or COI and with a top-left origin";
    if (!SameSize(pImgI1, pImgConfMap) || (!bAnySizeI2 && !SameSize(pImgI1, pImgI2)))
        return "feature start: I2 and ConfMap must have I1's size";
    return NULL;
}

namespace
{
const char* CheckInput(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                       const CvMat* pMatRigid, bool bAnySizeI2)
{
    if (const char* szFailure = CheckFeatureImages(pImgI1, pImgConfMap, pImgI2, bAnySizeI2))
        return szFailure;
    if (!IsRigidMatrix(pMatRigid))
        return "feature start: the result must be a 2 x 3 CV_32FC1 matrix";
    return NULL;
}

// Writes the rotation of the similarity fit, with the shift that best maps the
// inliers under that rotation alone (their mean residual), so that the dropped scale
// does not bias the shift.
void WriteRigidPart(const cv::Mat& matSimilarity, const std::vector<cv::Point2f>& vecPoints1,
                    const std::vector<cv::Point2f>& vecPoints2, const std::vector<uchar>& vecInliers,
                    CvMat* pMatRigid)
{
    const double dAngle = std::atan2(matSimilarity.at<double>(1, 0), matSimilarity.at<double>(0, 0));
    const double dCos = std::cos(dAngle);
    const double dSin = std::sin(dAngle);
    double dSumX = 0, dSumY = 0;
    int nInliers = 0;
    for (size_t k = 0; k < vecInliers.size(); k++)
    {
        if (!vecInliers[k])
            continue;
        const double dX = vecPoints1[k].x, dY = vecPoints1[k].y;
        dSumX += vecPoints2[k].x - (dCos * dX - dSin * dY);
        dSumY += vecPoints2[k].y - (dSin * dX + dCos * dY);
        nInliers++;
    }
    CV_MAT_ELEM(*pMatRigid, float, 0, 0) = (float)dCos;
    CV_MAT_ELEM(*pMatRigid, float, 0, 1) = (float)-dSin;
    CV_MAT_ELEM(*pMatRigid, float, 0, 2) = (float)(dSumX / nInliers);
    CV_MAT_ELEM(*pMatRigid, float, 1, 0) = (float)dSin;
    CV_MAT_ELEM(*pMatRigid, float, 1, 1) = (float)dCos;
    CV_MAT_ELEM(*pMatRigid, float, 1, 2) = (float)(dSumY / nInliers);
}

// ORB on the part of I1 around ConfMap's non-zero pixels only: the keypoints are those
// of the whole image under the mask, in I1's coordinates, for less work.
void DetectInConfMap(cv::ORB& orb, const IplImage* pImgI1, const IplImage* pImgConfMap,
                     std::vector<cv::KeyPoint>& vecKeypoints, cv::Mat& matDescriptors)
{
    const cv::Mat matConfMap = cv::cvarrToMat(pImgConfMap);
    const cv::Rect rectWeighted = cv::boundingRect(matConfMap);
    if (rectWeighted.empty())
        return;
    const cv::Rect rectMargin(rectWeighted.x - kOrbBorder, rectWeighted.y - kOrbBorder,
                              rectWeighted.width + 2 * kOrbBorder, rectWeighted.height + 2 * kOrbBorder);
    const cv::Rect rectPart = rectMargin & cv::Rect(0, 0, matConfMap.cols, matConfMap.rows);
    // ORB takes any non-zero mask value as "use".
    orb.detectAndCompute(cv::cvarrToMat(pImgI1)(rectPart), matConfMap(rectPart), vecKeypoints, matDescriptors);
    for (cv::KeyPoint& keypoint : vecKeypoints)
        keypoint.pt += cv::Point2f((float)rectPart.x, (float)rectPart.y);
}
}

CFeatureMotion MatchFeatures(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                             std::vector<cv::Point2f>& vecPoints1, std::vector<cv::Point2f>& vecPoints2)
{
    CFeatureMotion result;
    cv::Ptr<cv::ORB> pOrb = cv::ORB::create(kMaxKeypoints, kOrbScaleFactor, kOrbLevels);
    std::vector<cv::KeyPoint> vecKeypoints1, vecKeypoints2;
    cv::Mat matDescriptors1, matDescriptors2;
    DetectInConfMap(*pOrb, pImgI1, pImgConfMap, vecKeypoints1, matDescriptors1);
    pOrb->detectAndCompute(cv::cvarrToMat(pImgI2), cv::noArray(), vecKeypoints2, matDescriptors2);
    result.nKeypointsI1 = (int)vecKeypoints1.size();
    result.nKeypointsI2 = (int)vecKeypoints2.size();
    if (result.nKeypointsI1 < kMinFeatureInliers || result.nKeypointsI2 < kMinFeatureInliers)
    {
        result.szFailure = "feature start: too few keypoints";
        return result;
    }

    std::vector<cv::DMatch> vecMatches;
    // The nearest descriptor of I2 for each of I1, without a cross check: RANSAC sorts
    // out the wrong ones, and the check would double the matching time.
    cv::BFMatcher(cv::NORM_HAMMING, false).match(matDescriptors1, matDescriptors2, vecMatches);
    result.nMatches = (int)vecMatches.size();
    if (result.nMatches < kMinFeatureInliers)
    {
        result.szFailure = "feature start: too few matches";
        return result;
    }

    for (const cv::DMatch& match : vecMatches)
    {
        vecPoints1.push_back(vecKeypoints1[match.queryIdx].pt);
        vecPoints2.push_back(vecKeypoints2[match.trainIdx].pt);
    }
    return result;
}

namespace
{
CFeatureMotion Estimate(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                        CvMat* pMatRigid)
{
    std::vector<cv::Point2f> vecPoints1, vecPoints2;
    CFeatureMotion result = MatchFeatures(pImgI1, pImgConfMap, pImgI2, vecPoints1, vecPoints2);
    if (result.szFailure != NULL)
        return result;
    std::vector<uchar> vecInliers;
    const cv::Mat matSimilarity = FitSimilarity(vecPoints1, vecPoints2, vecInliers);
    result.nInliers = matSimilarity.empty() ? 0 : cv::countNonZero(vecInliers);
    if (result.nInliers < kMinFeatureInliers)
    {
        result.szFailure = "feature start: too few matches agree on one motion";
        return result;
    }
    const double dScale = std::hypot(matSimilarity.at<double>(0, 0), matSimilarity.at<double>(1, 0));
    if (!(std::fabs(dScale - 1) <= kMaxScaleChange))
    {
        result.szFailure = "feature start: the matches agree on no rigid motion";
        return result;
    }
    WriteRigidPart(matSimilarity, vecPoints1, vecPoints2, vecInliers, pMatRigid);
    result.bFound = true;
    return result;
}
}

CFeatureMotion EstimateFeatureMotion(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                     CvMat* pMatRigid)
{
    return regcore::detail::EstimateFeatureMotion(pImgI1, pImgConfMap, pImgI2, pMatRigid, false);
}

CFeatureMotion regcore::detail::EstimateFeatureMotion(const IplImage* pImgI1, const IplImage* pImgConfMap,
                                                     const IplImage* pImgI2, CvMat* pMatRigid, bool bAnySizeI2)
{
    CFeatureMotion result;
    result.szFailure = CheckInput(pImgI1, pImgConfMap, pImgI2, pMatRigid, bAnySizeI2);
    if (result.szFailure != NULL)
        return result;
    try
    {
        return Estimate(pImgI1, pImgConfMap, pImgI2, pMatRigid);
    }
    catch (const std::exception&)
    {
        // cv::Exception included; nothing was written to pMatRigid before the fit succeeded.
        result.szFailure = "feature start: OpenCV failed";
        return result;
    }
}
