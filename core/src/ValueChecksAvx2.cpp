// Precompute's checks of the steepest-descent values for the avx2 tier: the portable
// pass, eight lanes to a vector.
#include "ValueChecksAvx2.h"

CValueChecks CheckValuesAvx2(const float* pValues, int nCount, float fScale)
{
    return CheckValues(pValues, nCount, fScale);
}
