#pragma once

#include <opencv2/core/types_c.h>

namespace regcore
{
namespace detail
{
// ConfMap's weighted centre, (m10 / m00, m01 / m00) of its moments as floats, (0, 0) for a
// map without weight: where the rigid model keeps its mapping when it is carried between
// levels, since the region is what the warp was fitted to.
CvPoint2D32f WeightedCentre(const IplImage* pImgConfMap);
}
}
