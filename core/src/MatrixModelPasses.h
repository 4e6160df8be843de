#pragma once

// The packed passes of the built-in matrix models (translation, similarity, affine,
// homography): their mapping a block of pixels at a time and their steepest-descent
// values from the gradients, with the Jacobian's formula inline. Each pixel gets the
// bits that the virtual MapPixel and GetJacobian give it, from the same expressions.

#include <vector>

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

// The grid scale of each SD_i (see CWeightedPixels::vecGridScale): L where the Jacobian's
// row holds a position over the unit length L, L^2 where it holds a product of two, 1
// where it holds constants; 1 throughout unless L is a power of two.
void MatrixGridScales(const CMatrixWarpModel& model, std::vector<float>& vecScales);
