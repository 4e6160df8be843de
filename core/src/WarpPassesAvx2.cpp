// The warp's passes after the mapping for the avx2 tier: the portable passes, whose
// acceptance, location and interpolation take eight lanes to a vector.
#include "WarpPassesAvx2.h"

void ResampleMappedBlockAvx2(const CPaddedSource& img, int n, CWarpBlock& block, const unsigned char* pI1,
                             float* pD)
{
    ResampleMappedBlock(img, n, block, pI1, pD);
}
