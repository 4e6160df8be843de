#pragma once

// The warp's passes after the mapping compiled for AVX2, the avx2 tier: ResampleMappedBlock
// of WarpPasses.h, the same bits.
#include "WarpPasses.h"

void ResampleMappedBlockAvx2(const CPaddedSource& img, int n, CWarpBlock& block, const unsigned char* pI1,
                             float* pD);
