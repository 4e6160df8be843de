#pragma once

#include "regcore/regcore_export.h"

// Register's fast path holds its vector kernels for several instruction sets in every
// build and runs the highest tier that the processor supports, chosen once per process:
//   portable  the portable passes only;
//   avx2      AVX2 and FMA: Precompute's rigid pass four pixels at a time and the first
//             step's sums with fused multiply-adds;
//   avx512    also AVX-512 F, BW, DQ, VL and VBMI: the warp's 16-lane kernel.
// The environment variable REGCORE_CPU (portable, avx2 or avx512) chooses a lower tier.
// A tier the processor lacks, or another value, is refused with one line on standard
// error, and the highest tier available runs. Every tier gives the same bits.

namespace regcore
{
// The tier in use, "portable", "avx2" or "avx512".
REGCORE_EXPORT const char* activeCpuTier();

// The tiers this processor can run, lowest first, separated by spaces, such as
// "portable avx2 avx512".
REGCORE_EXPORT const char* availableCpuTiers();
}
