/*
 * Treats a step as a pure shift in pixels, its two parameters going unscaled into the last column
 * of an identity matrix. The form check and the restoring step leave that column alone and hold
 * the rest to the identity.
 */
#include "regcore/PixelMappingModelTranslation.h"

#include <cmath>

bool CPixelMappingModelTranslation::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f&) const
{
    // Each parameter moves its own coordinate one for one, wherever the pixel lies, so the point
    // is not needed.
    cvSetIdentity(pMatJacobian, cvRealScalar(1));
    return true;
}

void CPixelMappingModelTranslation::StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const
{
    const double adM[9] = {1, 0, CV_MAT_ELEM(*pMatDeltaP, float, 0, 0), 0, 1, CV_MAT_ELEM(*pMatDeltaP, float, 1, 0),
                           0, 0, 1};
    for (int k = 0; k < 9; k++)
        adStep[k] = adM[k];
}

bool CPixelMappingModelTranslation::IsOfKind(const double adW[9]) const
{
    // Indices 2 and 5 are the free shifts; index 8 is not tested.
    const int anFixed[] = {0, 1, 3, 4, 6, 7};
    const double adIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    for (int k : anFixed)
        if (std::fabs(adW[k] - adIdentity[k]) > kFormTolerance)
            return false;
    return true;
}

void CPixelMappingModelTranslation::RestoreKind(double adW[9]) const
{
    adW[0] = adW[4] = 1;
    adW[1] = adW[3] = adW[6] = adW[7] = 0;
}
