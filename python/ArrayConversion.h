#pragma once

#include <pybind11/numpy.h>
#include <opencv2/core.hpp>

// A numpy array seen as a cv::Mat over the same pixels (copied first only when its
// elements are not in C order): uint8, uint16 or float32, H x W or H x W x 3. The array
// keeps the pixels alive and must outlive the matrix. Raises TypeError for an object that
// is no numpy array or of another dtype, ValueError for another shape or no pixels;
// szWhat names the argument in the message.
struct CArrayImage
{
    pybind11::array array;
    cv::Mat mat;
};

CArrayImage ImageFromArray(const pybind11::handle& object, const char* szWhat);
// The same for weights: uint8 and H x W only.
CArrayImage WeightsFromArray(const pybind11::handle& object);
