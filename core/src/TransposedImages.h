#pragma once

// The face's copies of Precompute's images with their columns along the rows, so that
// the walk over the weighted pixels, column by column, reads memory in order: a large
// image's column crosses a page per pixel. The copies hold the images' top-left part
// that the walk reads (see MakeTransposedImages), which keeps a pixel's offset; the walk
// takes I1's gradients from the copy of I1 (ColumnWalk.cpp).
#include <opencv2/core.hpp>

struct CTransposedImages
{
    cv::Mat matI1;
    cv::Mat matConfMap;
};
