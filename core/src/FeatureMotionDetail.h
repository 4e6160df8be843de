#pragma once

#include "regcore/FeatureMotion.h"
#include "regcore/MotionKind.h"

namespace regcore::detail
{
// EstimateFeatureMotion, which with bAnySizeI2 takes I2 of another size than I1.
CFeatureMotion EstimateFeatureMotion(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                     CvMat* pMatRigid, bool bAnySizeI2);
// EstimateFeatureWarp, likewise.
CFeatureMotion EstimateFeatureWarp(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                   MotionKind kind, double adW[9], bool bAnySizeI2);
}
