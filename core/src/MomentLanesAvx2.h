#pragma once

// The verdict's three sums with I2 (RangeMoments in ImageAlignerAssess.cpp) four pixels
// at a time, for the avx2 tier and up: lane l of each sum takes the pixels 4g + l, in
// the same operations and order as the portable lanes. Plain pointers only.

// Adds the whole groups of four of the nCount pixels to the lanes: ad2[l] += w * I2,
// ad22[l] += (w * I2) * I2, ad12[l] += (w * I1) * I2, with I2 = I1 - D where the weight
// pInside is not 0 and 0 elsewhere; returns the number of pixels done.
int AddMomentLanesAvx2(const unsigned char* pInside, const unsigned char* pI1, const float* pD, int nCount,
                       double ad2[4], double ad22[4], double ad12[4]);
