#pragma once

// The built-in matrix models' passes for the avx512 tier, to the bits of the portable
// ones (MatrixModelPasses.cpp, ImageAlignerPrecomputePacked.cpp); plain pointers only.
#include "regcore/MotionKind.h"

// MapMatrixBlock of MatrixMapKernel.h, eight pixels at a time.
void MapMatrixPixelsAvx512(const double adW[9], int nCount, const float* pX, const float* pY, float* pMappedX,
                           float* pMappedY);

// The steepest-descent values of FillMatrixSteepestDescent for a built-in matrix model
// of the kind and unit length, for the first nCount pixels of the arrays, into pSD (SD_i
// of pixel k at [i * nStride + k]), for the pixels of whole groups of eight; returns how
// many it did, the others are left.
int FillMatrixSteepestDescentAvx512(MotionKind kind, double dUnit, const float* pX, const float* pY,
                                    const float* pGx, const float* pGy, int nCount, int nStride, float* pSD);

// The Hessian's sums of AccumulateHessian for nParams of 4 to 8: for each pair i <= j,
// H(i,j) = H(i,j) + (SD_i * w) * SD_j over the first nDone of nCount pixels in order,
// each update in double rounded to float. The pairs' sums run side by side in the
// vector lanes, each in pixel order. pH receives the triangle, H(i,j) at i * nParams + j.
void AccumulateHessianAvx512(const float* pSD, const unsigned char* pW, int nCount, int nDone, int nParams, float* pH);

// The built-in matrix models' Hessian in the lanes of PixelLanes.h, for 2, 4, 6 or 8
// parameters: the triangle into pH as AccumulateHessianAvx512 writes it. False, with
// nothing written, for another count.
bool AccumulateHessianLanesAvx512(const float* pSD, const unsigned char* pW, int nStride, int nDone, int nParams,
                                  float* pH);
