#include "regcore/PixelMappingModelHomography.h"

#include "MatrixJacobians.h"

bool CPixelMappingModelHomography::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const
{
    // x' = (x + (a x + b y) / L + tx) / (1 + (g x + h y) / L^2), y' likewise, at the zero step.
    return WriteJacobian(CHomographyJacobian{UnitLength()}, pt, pMatJacobian);
}

void CPixelMappingModelHomography::StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const
{
    for (int k = 0; k < 6; k++)
    {
        const double dP = CV_MAT_ELEM(*pMatDeltaP, float, k, 0);
        adStep[k] = k % 3 == 2 ? dP : (k % 4 == 0 ? 1 : 0) + dP / UnitLength();
    }
    const double dUnitArea = UnitLength() * UnitLength();
    adStep[6] = CV_MAT_ELEM(*pMatDeltaP, float, 6, 0) / dUnitArea;
    adStep[7] = CV_MAT_ELEM(*pMatDeltaP, float, 7, 0) / dUnitArea;
    adStep[8] = 1;
}

bool CPixelMappingModelHomography::IsOfKind(const double[9]) const
{
    // Every invertible matrix is a homography.
    return true;
}

void CPixelMappingModelHomography::RestoreKind(double[9]) const
{
}
