#pragma once

// The built-in matrix models' Hessian in the lanes of PixelLanes.h for the avx2 tier,
// to the bits of the portable sums; plain pointers only.

// For 2, 4, 6 or 8 parameters: for each pair i <= j, H(i,j) over the first nDone pixels,
// SD_i of pixel k at pSD[i * nStride + k], into pH at i * nParams + j. False, with
// nothing written, for another count.
bool AccumulateHessianLanesAvx2(const float* pSD, const unsigned char* pW, int nStride, int nDone, int nParams,
                                float* pH);
