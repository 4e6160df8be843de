#pragma once

#include <string>

#include <opencv2/core.hpp>

// A picture as its file holds it: gray or colour (blue, green, red), 8 or 16 bits or
// float, read by the program's picture loader first so that its limits hold (regular
// files only, at most kMaxPicturePixels, a decodable picture). False, with the reason in
// strError ("cannot be read as a picture"), when it cannot be used.
bool LoadRegisterPicture(const std::string& strPath, cv::Mat& matPicture, std::string& strError);

// The weights of --weights: an 8-bit one-channel picture of szFixed's size.
bool LoadWeights(const std::string& strPath, const cv::Size& szFixed, cv::Mat& matWeights, std::string& strError);

// Weights of 255 inside region and 0 outside, of szFixed's size.
cv::Mat RegionWeights(const cv::Size& szFixed, const cv::Rect& region);
