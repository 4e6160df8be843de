#pragma once

// The padded copy of I2 as the warp's passes and kernels read it (see CPaddedImage): its
// columns side by side, each nStride bytes, and the padding after them.
struct CPaddedSource
{
    const unsigned char* pData;
    int nStride;
    int nWidth;
    int nHeight;
};
