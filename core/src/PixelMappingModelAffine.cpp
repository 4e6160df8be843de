#include "regcore/PixelMappingModelAffine.h"

#include <cmath>

bool CPixelMappingModelAffine::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const
{
    // x' = x + (a x + b y) / L + tx,  y' = y + (c x + d y) / L + ty.
    const float fX = (float)(pt.x / UnitLength()), fY = (float)(pt.y / UnitLength());
    const float afJ[2][kParamCount] = {{fX, fY, 1, 0, 0, 0}, {0, 0, 0, fX, fY, 1}};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < kParamCount; c++)
            CV_MAT_ELEM(*pMatJacobian, float, r, c) = afJ[r][c];
    return true;
}

void CPixelMappingModelAffine::StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const
{
    for (int k = 0; k < 6; k++)
    {
        const double dP = CV_MAT_ELEM(*pMatDeltaP, float, k, 0);
        // The shifts (k = 2, 5) are in pixels, the linear part in units of L.
        adStep[k] = k % 3 == 2 ? dP : (k % 4 == 0 ? 1 : 0) + dP / UnitLength();
    }
    adStep[6] = adStep[7] = 0;
    adStep[8] = 1;
}

bool CPixelMappingModelAffine::IsOfKind(const double adW[9]) const
{
    return std::fabs(adW[6]) <= kFormTolerance && std::fabs(adW[7]) <= kFormTolerance;
}

void CPixelMappingModelAffine::RestoreKind(double adW[9]) const
{
    adW[6] = adW[7] = 0;
}
