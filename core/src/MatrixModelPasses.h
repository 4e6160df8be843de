#pragma once

// The packed passes of the built-in matrix models (translation, similarity, affine,
// homography): their mapping a block of pixels at a time and their steepest-descent
// values from the gradients, with the Jacobian's formula inline. Each pixel gets the
// bits that the virtual MapPixel and GetJacobian give it, from the same expressions.

#include "regcore/MatrixWarpModel.h"

struct CWeightedPixels;

// The model when it is exactly one of the four built-in matrix classes, not a derived
// one (which may map or differentiate otherwise); null for every other model.
const CMatrixWarpModel* AsBuiltInMatrixModel(const CPixelMappingModel* pModel);

// What MapPixel gives for nCount pixels, NaN where it maps none.
void MapMatrixPixels(const CMatrixWarpModel& model, int nCount, const float* pX, const float* pY, float* pMappedX,
                     float* pMappedY);

// SD_i = J(0,i) * gx + J(1,i) * gy in double, stored as float, for every packed pixel,
// as FillSteepestDescent computes them through GetJacobian.
void FillMatrixSteepestDescent(const CMatrixWarpModel& model, CWeightedPixels& pixels);
