#pragma once

#include <string>

#include <opencv2/core.hpp>

// Reads a screen dump in X Window Dump format, as xwd writes it, into an 8-bit
// three-channel image in blue, green, red order. Only true-colour dumps of depth 24
// are read; false for any other file.
bool ReadXwdImage(const std::string& strPath, cv::Mat& matImage);
