// Precompute's gradients for the avx2 tier: the portable pass, with the rows' integer
// sums and conversions eight lanes to a vector.
#include "GradientsAvx2.h"

void SobelGradientsAvx2(const CGradientImages& g)
{
    SobelGradients(g);
}
