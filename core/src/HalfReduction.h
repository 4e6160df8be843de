#pragma once

#include <opencv2/core/core_c.h>

// cvPyrDown's 5 x 5 Gaussian reduction of an 8-bit single-channel image into pImgDst of
// (width + 1) / 2 x (height + 1) / 2, reflected borders, the same bytes. A small image is
// reduced on the calling thread: cvPyrDown hands any image to OpenCV's thread pool, whose
// wake-ups cost a pyramid level of a registration's template more than the sums.
void ReduceByHalf(const IplImage* pImgSrc, IplImage* pImgDst);
