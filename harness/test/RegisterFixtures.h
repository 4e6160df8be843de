#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

// Pictures with a known motion for the tests of `regbench register`, made from the
// default picture with OpenCV's warps.

// The default picture, gray: 320 x 240.
cv::Mat GrayPicture();

// A crop of szCrop at origin of the moved picture: the picture warped by the motion
// warp (crop coordinates of the fixed crop at fixedOrigin to crop coordinates of this
// crop), so that the content at p of the fixed crop lies at warp * p of this one.
cv::Mat MovedCrop(const cv::Mat& matPicture, const cv::Matx33d& warp, const cv::Point& fixedOrigin,
                  const cv::Point& origin, const cv::Size& szCrop);

// A rotation by dAngle degrees (atan2(warp(1,0), warp(0,0))), a scale and a shift about center.
cv::Matx33d MotionAbout(const cv::Point2d& center, double dAngle, double dScale, const cv::Point2d& shift);

// The largest distance, over the corners of szFixed, between the positions two warps give.
double CornerDistance(const cv::Matx33d& warpA, const cv::Matx33d& warpB, const cv::Size& szFixed);

// A warp from the JSON form of a result: three rows of three numbers.
cv::Matx33d WarpFromRows(const std::vector<std::vector<double>>& vecRows);

// A video of nFrames colour frames of szFrame, Motion-JPEG in AVI at 10 frames a second:
// the default picture's crop at origin, each frame shaken by a known motion (a small
// turn and shift, none of them the identity). The motions, fixed crop to frame, in order.
std::vector<cv::Matx33d> WriteShakyVideo(const std::string& strPath, int nFrames, const cv::Point& origin,
                                         const cv::Size& szFrame);
