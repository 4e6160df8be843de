#pragma once

// The inside marks of MarkInsideBlock (ImageAlignerPacked.h) eight pixels at a time, for
// the avx2 tier and up: the same four ordered comparisons, so that a NaN position is
// outside, and the same weights. Plain pointers only.
#include <cstdint>

// Marks the whole groups of eight of the nCount pixels into pStepW (the weight where the
// position (fX, fY) has 0 <= fX < fRight and 0 <= fY < fBottom, 0 elsewhere) and adds
// their weight inside to *pnInside; returns the number of pixels done.
int MarkInsideAvx2(int nCount, const float* pMappedX, const float* pMappedY, const unsigned char* pW,
                   float fRight, float fBottom, unsigned char* pStepW, int64_t* pnInside);
