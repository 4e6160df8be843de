#include "regcore/PixelMappingModelHomography.h"

bool CPixelMappingModelHomography::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const
{
    // x' = (x + (a x + b y) / L + tx) / (1 + (g x + h y) / L^2), y' likewise, at the zero step.
    const double dX = pt.x / UnitLength(), dY = pt.y / UnitLength();
    const float fX = (float)dX, fY = (float)dY;
    const float fXX = (float)(-dX * dX), fXY = (float)(-dX * dY), fYY = (float)(-dY * dY);
    const float afJ[2][kParamCount] = {{fX, fY, 1, 0, 0, 0, fXX, fXY}, {0, 0, 0, fX, fY, 1, fXY, fYY}};
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < kParamCount; c++)
            CV_MAT_ELEM(*pMatJacobian, float, r, c) = afJ[r][c];
    return true;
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
