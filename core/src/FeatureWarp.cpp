// The feature-matched start of the translation, similarity, affine and homography models.
#include <algorithm>
#include <cmath>
#include <exception>
#include <vector>

#include "FeatureMatches.h"
#include "FeatureMotionDetail.h"

namespace
{
// A fit that shrinks or grows areas more than this factor is no motion of a scene.
const double kMaxAreaChange = 4;

// Takes the vector by reference and reorders it, so the caller must not rely on its order
// afterwards. It must not be empty. An even count gives the upper of the two middle values, not
// their mean: 1, 2, 3, 10 gives index 2, the value 3.
double Median(std::vector<double>& vecValues)
{
    const size_t nMiddle = vecValues.size() / 2;
    std::nth_element(vecValues.begin(), vecValues.begin() + nMiddle, vecValues.end());
    return vecValues[nMiddle];
}

// The median shift of the inliers of a similarity fit: robust to the wrong matches the
// fit has sorted out, and to the few that it kept.
cv::Mat FitTranslation(const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
                       std::vector<uchar>& vecInliers)
{
    // The similarity matrix itself is dropped; only its inlier flags are used. They also go back
    // to the caller, so nInliers counts the matches that agree with the similarity, not with the
    // median shift.
    if (FitSimilarity(vecPoints1, vecPoints2, vecInliers).empty())
        return cv::Mat();
    std::vector<double> vecShiftX, vecShiftY;
    for (size_t k = 0; k < vecInliers.size(); k++)
    {
        if (!vecInliers[k])
            continue;
        vecShiftX.push_back(vecPoints2[k].x - vecPoints1[k].x);
        vecShiftY.push_back(vecPoints2[k].y - vecPoints1[k].y);
    }
    // Median reads an element even of an empty vector, so a fit without inliers has to end here.
    if (vecShiftX.empty())
        return cv::Mat();
    return (cv::Mat_<double>(2, 3) << 1, 0, Median(vecShiftX), 0, 1, Median(vecShiftY));
}

// An empty matrix means no fit. Rigid gives one too, as EstimateFeatureWarp sends that kind to
// EstimateRigid before it gets here.
cv::Mat Fit(MotionKind kind, const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
            std::vector<uchar>& vecInliers)
{
    switch (kind)
    {
    case MotionKind::Translation:
        return FitTranslation(vecPoints1, vecPoints2, vecInliers);
    case MotionKind::Similarity:
        return FitSimilarity(vecPoints1, vecPoints2, vecInliers);
    case MotionKind::Affine:
        return FitAffine(vecPoints1, vecPoints2, vecInliers);
    case MotionKind::Homography:
        return FitHomography(vecPoints1, vecPoints2, vecInliers);
    case MotionKind::Rigid:
        break;
    }
    return cv::Mat();
}

// The fit as a 3 x 3 matrix with W22 = 1; false when it is none or not plausible.
bool ToWarp(const cv::Mat& matFit, double adW[9])
{
    // The last row is preset to 0 0 1 because a 2 x 3 fit overwrites the first six values only; a
    // homography overwrites all nine.
    double adFit[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    for (int k = 0; k < matFit.rows * 3; k++)
        adFit[k] = matFit.at<double>(k / 3, k % 3);
    if (adFit[8] == 0)
        return false;
    // The divisor is the array's last element, so it keeps its value until every other one is
    // divided and then becomes 1 itself.
    for (double& dValue : adFit)
        dValue /= adFit[8];
    for (double dValue : adFit)
        if (!std::isfinite(dValue))
            return false;
    // The determinant of the upper left 2 x 2 part, without its sign. A uniform scale of 1.5 gives
    // 2.25 and passes; 2.1 gives 4.41 and is refused, as is 0.4 with 0.16.
    const double dAreaChange = std::fabs(adFit[0] * adFit[4] - adFit[1] * adFit[3]);
    // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
    if (!(dAreaChange <= kMaxAreaChange && dAreaChange >= 1 / kMaxAreaChange))
        return false;
    // adW is written only after every check, so a refused fit leaves it untouched.
    std::copy(adFit, adFit + 9, adW);
    return true;
}

CFeatureMotion EstimateOfKind(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                              MotionKind kind, double adW[9])
{
    std::vector<cv::Point2f> vecPoints1, vecPoints2;
    CFeatureMotion result = MatchFeatures(pImgI1, pImgConfMap, pImgI2, vecPoints1, vecPoints2);
    if (result.szFailure != NULL)
        return result;
    std::vector<uchar> vecInliers;
    const cv::Mat matFit = Fit(kind, vecPoints1, vecPoints2, vecInliers);
    // The flags count only when there is a matrix; an empty fit becomes 0 inliers and fails the
    // test below.
    result.nInliers = matFit.empty() ? 0 : cv::countNonZero(vecInliers);
    if (result.nInliers < kMinFeatureInliers)
    {
        result.szFailure = "feature start: too few matches agree on one motion";
        return result;
    }
    if (!ToWarp(matFit, adW))
    {
        result.szFailure = "feature start: the matches agree on no plausible motion";
        return result;
    }
    result.bFound = true;
    return result;
}

CFeatureMotion EstimateRigid(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                             double adW[9], bool bAnySizeI2)
{
    // The rigid estimate writes a CV_32FC1 matrix, so it gets a header over this local array. The
    // array holds nothing valid until bFound is set.
    float afRigid[6];
    CvMat matRigid = cvMat(2, 3, CV_32FC1, afRigid);
    const CFeatureMotion result =
        regcore::detail::EstimateFeatureMotion(pImgI1, pImgConfMap, pImgI2, &matRigid, bAnySizeI2);
    if (!result.bFound)
        return result;
    for (int k = 0; k < 6; k++)
        adW[k] = afRigid[k];
    adW[6] = adW[7] = 0;
    adW[8] = 1;
    return result;
}
}

CFeatureMotion EstimateFeatureWarp(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                   MotionKind kind, double adW[9])
{
    return regcore::detail::EstimateFeatureWarp(pImgI1, pImgConfMap, pImgI2, kind, adW, false);
}

CFeatureMotion regcore::detail::EstimateFeatureWarp(const IplImage* pImgI1, const IplImage* pImgConfMap,
                                                   const IplImage* pImgI2, MotionKind kind, double adW[9],
                                                   bool bAnySizeI2)
{
    // The rigid path checks its images and catches OpenCV's exceptions in the function it calls,
    // so it needs neither step below.
    if (kind == MotionKind::Rigid)
        return EstimateRigid(pImgI1, pImgConfMap, pImgI2, adW, bAnySizeI2);
    CFeatureMotion result;
    result.szFailure = CheckFeatureImages(pImgI1, pImgConfMap, pImgI2, bAnySizeI2);
    if (result.szFailure == NULL && adW == NULL)
        result.szFailure = "feature start: a null result";
    if (result.szFailure != NULL)
        return result;
    // An exception leaves result without the counts gathered so far, and adW unwritten, since
    // ToWarp fills it after the last fit.
    try
    {
        return EstimateOfKind(pImgI1, pImgConfMap, pImgI2, kind, adW);
    }
    catch (const std::exception&)
    {
        result.szFailure = "feature start: OpenCV failed";
        return result;
    }
}
