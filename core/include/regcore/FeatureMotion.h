#pragma once

#include "regcore/regcore_export.h"

#include <opencv2/core/core_c.h>

#include "regcore/MotionKind.h"

// A rigid motion from feature matching: ORB keypoints of I1 where ConfMap is non-zero
// and of all of I2, each of I1 matched to its nearest descriptor of I2, and a RANSAC fit of a rotation,
// a uniform scale and a shift (cv::estimateAffinePartial2D) whose scale is then dropped.
// Far-reaching but imprecise on its own: the options call refines it by the alignment.
struct CFeatureMotion
{
    // A usable rigid motion was found and written.
    bool bFound = false;
    int nKeypointsI1 = 0;
    int nKeypointsI2 = 0;
    // Descriptor matches, and those that the RANSAC fit kept.
    int nMatches = 0;
    int nInliers = 0;
    // Why none was found, a static text; null when one was.
    const char* szFailure = nullptr;
};

// Fewest RANSAC inliers that make a usable motion.
const int kMinFeatureInliers = 12;

// Estimates the rigid motion from I1 to I2 (8-bit single-channel images of one size
// without ROI or COI, with a top-left origin; ConfMap 8-bit of I1's size) and writes
// it into pMatRigid (2 x 3 CV_32FC1: x' = R x + t, R a rotation). pMatRigid is written only when the result's
// bFound is true. Deterministic; prints nothing and throws nothing.
REGCORE_EXPORT CFeatureMotion EstimateFeatureMotion(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                     CvMat* pMatRigid);

// The motion of another kind from the same matches, as a row-major 3 x 3 matrix mapping
// I1 positions to I2 positions, written into adW only when bFound: Rigid as
// EstimateFeatureMotion; Similarity the fit of cv::estimateAffinePartial2D with its scale;
// Affine cv::estimateAffine2D's; Homography cv::findHomography's, with the same RANSAC
// settings; Translation the median shift of the matches that the similarity fit keeps.
// A fit whose 2 x 2 part changes areas by more than a factor 4 counts as wrong.
REGCORE_EXPORT CFeatureMotion EstimateFeatureWarp(const IplImage* pImgI1, const IplImage* pImgConfMap,
                                                  const IplImage* pImgI2, MotionKind kind, double adW[9]);
