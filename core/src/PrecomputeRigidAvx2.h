#pragma once

// Precompute's pass for the built-in rigid model with its values and terms four pixels
// at a time in AVX vectors of doubles (see PrecomputeRigidAvx2.cpp), for the avx2 tier
// and up: the same bits as the portable pass of ImageAlignerPrecomputePacked.cpp.
#include "WeightedPixelWalk.h"

// Packs the weighted pixels of src, fills the arrays and targets and returns the
// Hessian's sums; nCount is the number of weighted pixels.
CRigidHessianSums PackRigidPixelsAvx2(const CWeightedPixelSource& src, const CWeightedPixelArrays& arrays,
                                      const CRigidPassTargets& targets, int nCount);
