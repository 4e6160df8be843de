#pragma once

#include <opencv2/core.hpp>

#include "regcore/regcore_export.h"

namespace regcore
{
// The registration's 8-bit gray form of an image: one or three channels (three are
// BGR, made gray by cv::cvtColor with COLOR_BGR2GRAY at the image's own depth), of
// depth 8-bit unsigned (as it is), 16-bit unsigned (times 1/257, rounded, so that 65535
// becomes 255) or 32-bit float (taken to lie in [0, 1]: times 255, rounded and
// saturated to 0..255). Returns a new matrix or, for an 8-bit gray image, a header
// sharing its pixels. Throws std::invalid_argument for an empty image, another depth
// or channel count, and a float image holding NaN or an infinity; szWhat names the
// image in the message ("fixed", "moving").
REGCORE_EXPORT cv::Mat toGray8(cv::InputArray image, const char* szWhat = "image");
}
