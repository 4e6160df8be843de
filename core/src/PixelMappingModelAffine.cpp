#include "regcore/PixelMappingModelAffine.h"

#include <cmath>

#include "MatrixJacobians.h"

bool CPixelMappingModelAffine::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const
{
    // x' = x + (a x + b y) / L + tx,  y' = y + (c x + d y) / L + ty.
    return WriteJacobian(CAffineJacobian{UnitLength()}, pt, pMatJacobian);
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
