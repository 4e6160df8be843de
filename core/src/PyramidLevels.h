#pragma once

#include <functional>

#include <opencv2/core/core_c.h>

namespace regcore
{
namespace detail
{
// The level count of a coarse-to-fine registration of images of sizeI1 with a model of
// nParams parameters, 0 when the images cannot have the requested one; it builds nothing.
// - nRequested 1: the images themselves, which any size has;
// - nRequested > 1: that count when no level's smaller side falls below 8 pixels;
// - nRequested 0: halving while the smaller side stays at least 12 pixels, then dropping
//   the coarsest level while it holds fewer than 25 ConfMap pixels, or than 8 per
//   parameter. confMapPixels(k) gives the non-zero ConfMap pixels of level k; it is asked
//   for nothing else, only here, and from the coarsest level finer, never for level 0.
int ChoosePyramidLevels(CvSize sizeI1, int nRequested, int nParams, const std::function<int(int)>& confMapPixels);
}
}
