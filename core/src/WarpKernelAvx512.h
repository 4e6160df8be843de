#pragma once

// The warp's kernel for builds whose target has AVX-512 (F, BW, DQ, VL and VBMI): 16
// pixels at a time in registers, in two passes over blocks of such groups, it does what
// the portable passes of ImageAlignerWarpPacked.cpp do, to the same bits, so that a
// build has either this kernel or those passes, and both give WarpImageI2's values.
#if defined(__AVX512F__) && defined(__AVX512BW__) && defined(__AVX512DQ__) && defined(__AVX512VL__) && \
    defined(__AVX512VBMI__)
#define REGCORE_WARP_AVX512 1
#else
#define REGCORE_WARP_AVX512 0
#endif

#if REGCORE_WARP_AVX512
#include "ImageAlignerPacked.h"

// Maps the pixels with the rigid model as its MapPixels does, resamples the padded I2
// there and fills vecD, as WarpWeightedPixels does.
void WarpRigidPixelsAvx512(const CPaddedImage& img, const CPixelMappingModel3DOF& model, CWeightedPixels& pixels);

// The same for positions that a model has mapped already (NaN where it gave none).
void WarpMappedPixelsAvx512(const CPaddedImage& img, const float* pMappedX, const float* pMappedY, const int* pI1,
                            int nCount, float* pD);
#endif
