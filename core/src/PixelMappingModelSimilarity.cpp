/*
 * Turns a step (a, b, tx, ty) into a matrix of rotation, uniform scale and shift, and tests or
 * restores that form in a given matrix. GetJacobian and StepMatrix must agree on the parameters'
 * order and on the division by UnitLength(), or a solved step would be applied as a different
 * motion.
 */
#include "regcore/PixelMappingModelSimilarity.h"

#include <cmath>

#include "MatrixJacobians.h"

bool CPixelMappingModelSimilarity::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const
{
    // x' = x + (a x - b y) / L + tx,  y' = y + (b x + a y) / L + ty.
    return WriteJacobian(CSimilarityJacobian{UnitLength()}, pt, pMatJacobian);
}

void CPixelMappingModelSimilarity::StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const
{
    // With a unit length of 100, a = 2 and b = 1 give 1.02 on the diagonal and -0.01 and 0.01
    // beside it.
    const double dA = CV_MAT_ELEM(*pMatDeltaP, float, 0, 0) / UnitLength();
    const double dB = CV_MAT_ELEM(*pMatDeltaP, float, 1, 0) / UnitLength();
    const double adM[9] = {1 + dA, -dB, CV_MAT_ELEM(*pMatDeltaP, float, 2, 0),
                           dB,     1 + dA, CV_MAT_ELEM(*pMatDeltaP, float, 3, 0),
                           0,      0,      1};
    for (int k = 0; k < 9; k++)
        adStep[k] = adM[k];
}

bool CPixelMappingModelSimilarity::IsOfKind(const double adW[9]) const
{
    return std::fabs(adW[0] - adW[4]) <= kFormTolerance && std::fabs(adW[1] + adW[3]) <= kFormTolerance &&
           std::fabs(adW[6]) <= kFormTolerance && std::fabs(adW[7]) <= kFormTolerance;
}

void CPixelMappingModelSimilarity::RestoreKind(double adW[9]) const
{
    // Both means are taken before any element is overwritten: diagonal 1.02 and 0.98 become 1 and
    // 1.
    const double dA = (adW[0] + adW[4]) / 2, dB = (adW[3] - adW[1]) / 2;
    adW[0] = adW[4] = dA;
    adW[1] = -dB;
    adW[3] = dB;
    adW[6] = adW[7] = 0;
}
