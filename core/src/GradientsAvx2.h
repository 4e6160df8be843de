#pragma once

// Precompute's gradients compiled for AVX2, the avx2 tier and up: SobelGradients of
// GradientPass.h, the same bits (integer sums and exact scalings).
#include "GradientPass.h"

void SobelGradientsAvx2(const CGradientImages& g);
