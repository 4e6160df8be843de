#pragma once

// Precompute's checks of the steepest-descent values compiled for AVX2, the avx2 tier
// and up: CheckValues of ValueChecks.h, the same counts and the same comparison.
#include "ValueChecks.h"

CValueChecks CheckValuesAvx2(const float* pValues, int nCount, float fScale);
