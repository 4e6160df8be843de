#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// What the scenarios must have shown in their windows, rebuilt from the picture and
// from the numbers that they print, and how a screen shot is compared with it.

// A rigid motion as the console prints it: degrees about the picture's centre, pixels.
struct CPrintedMotion
{
    float fAngle;
    float fOffsX;
    float fOffsY;
};

// One Gauss-Newton step (wz, tx, ty) as the demo prints it.
struct CStep
{
    float fWz;
    float fTx;
    float fTy;
};

// The scene made from the picture for a true motion: I1, I2 and ConfMap, 8-bit gray.
struct CShownScene
{
    cv::Mat matI1;
    cv::Mat matI2;
    cv::Mat matConfMap;
};

// False when the picture cannot be read or the scene cannot be made from it.
bool MakeShownScene(const std::string& strPicture, const CPrintedMotion& motion, CShownScene* pScene);

// The scene rectangle (100, 50, 150, 150).
cv::Rect SceneRectangle();

// The warp, from I1's positions to I2's, of a motion about the centre of an image of this size.
cv::Matx33f MotionWarp(const CPrintedMotion& motion, cv::Size size);
// The demo's warps: the identity, then each one updated by the next step, as the model does.
std::vector<cv::Matx33f> ComposeSteps(const std::vector<CStep>& vecSteps);

// I1 with the outline of the scene rectangle, as both scenarios show it after a registration.
cv::Mat WithSceneOutline(const cv::Mat& matI1);
// I2 resampled onto I1's grid through a warp, as the demo shows it while it iterates.
cv::Mat WarpedI2(const CShownScene& scene, const cv::Matx33f& warp);
// The outline of the scene rectangle as a warp maps it, white on black.
cv::Mat WarpedOutline(const cv::Matx33f& warp, cv::Size size);

// The number of pixels of a shown image (blue, green, red) that differ from a gray
// image by more than nTolerance in some channel, counted where matMask is not zero
// (everywhere for an empty mask).
int CountDifferentPixels(const cv::Mat& matShown, const cv::Mat& matGray, int nTolerance,
                         const cv::Mat& matMask = cv::Mat());
// The mean absolute difference, over all channels, within a rectangle.
double MeanDifference(const cv::Mat& matShown, const cv::Mat& matGray, const cv::Rect& rect);
// The share of a shown image's pixels that are white.
double WhiteFraction(const cv::Mat& matShown);
// Non-zero within one pixel of the outline's white pixels.
cv::Mat NearOutline(const cv::Mat& matOutline);
// The number of white pixels of an outline with no white pixel of the shown image within one pixel.
int CountMissingOutlinePixels(const cv::Mat& matShown, const cv::Mat& matOutline);
