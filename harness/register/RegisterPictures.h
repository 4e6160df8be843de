#pragma once

#include <string>

#include <opencv2/core.hpp>

// The pictures `regbench register` writes of a registration.

// moving resampled into the fixed picture's frame (szFixed), bilinearly, through the
// warp that maps fixed positions to moving positions; black where it maps outside.
cv::Mat WarpedPicture(const cv::Mat& matMoving, const cv::Size& szFixed, const cv::Matx33d& warp);

// Before (left) and after (right) the registration, side by side: fixed in magenta,
// moving in green (as it lies on the left, warped on the right), so that matching
// content is gray and a misfit shows as coloured fringes.
cv::Mat OverlayPicture(const cv::Mat& matFixed, const cv::Mat& matMoving, const cv::Matx33d& warp);

// The file of a moving picture in an output directory: its name with the ending ".png".
std::string PictureOutputPath(const std::string& strDirectory, const std::string& strMoving);

// Writes a picture as PNG, whole or not at all (through CReportFile); false when it
// could not. Float pixels are written as 16 bits.
bool WritePng(const std::string& strPath, const cv::Mat& matPicture);
