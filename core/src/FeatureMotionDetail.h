#pragma once

#include "regcore/FeatureMotion.h"

namespace regcore_detail
{
// EstimateFeatureMotion, which with bAnySizeI2 takes I2 of another size than I1.
CFeatureMotion EstimateFeatureMotion(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                     CvMat* pMatRigid, bool bAnySizeI2);
}
