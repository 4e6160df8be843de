#pragma once

// The stages of the feature match that the rigid motion and the other kinds share
// (FeatureMotion.cpp), for the fits of the other kinds (FeatureWarp.cpp).

#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/core/core_c.h>

#include "regcore/FeatureMotion.h"

// Null for images the feature match takes, else why not, a static text; with bAnySizeI2
// I2 may have another size than I1.
const char* CheckFeatureImages(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                               bool bAnySizeI2 = false);

// ORB keypoints and their nearest-descriptor matches on checked images: the matched
// positions in I1 and I2, pairwise. The result counts them; its szFailure says why
// there are too few to fit.
CFeatureMotion MatchFeatures(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                             std::vector<cv::Point2f>& vecPoints1, std::vector<cv::Point2f>& vecPoints2);

// RANSAC fits of the matches with the rigid motion's settings: a 2 x 3 similarity or
// affine map or a 3 x 3 homography in double, empty when none was found.
cv::Mat FitSimilarity(const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
                      std::vector<uchar>& vecInliers);
cv::Mat FitAffine(const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
                  std::vector<uchar>& vecInliers);
cv::Mat FitHomography(const std::vector<cv::Point2f>& vecPoints1, const std::vector<cv::Point2f>& vecPoints2,
                      std::vector<uchar>& vecInliers);
