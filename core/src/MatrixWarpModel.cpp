// The 3 x 3 warp that the translation, similarity, affine and homography models share.
#include "regcore/MatrixWarpModel.h"

#include <cmath>
#include <cstring>

#include "PixelExpressions.h"

namespace
{
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

bool AllFinite(const double adA[9])
{
    for (int k = 0; k < 9; k++)
        if (!std::isfinite(adA[k]))
            return false;
    return true;
}

double Determinant(const double a[9])
{
    return a[0] * (a[4] * a[8] - a[5] * a[7]) - a[1] * (a[3] * a[8] - a[5] * a[6]) +
           a[2] * (a[3] * a[7] - a[4] * a[6]);
}

// The inverse by the adjugate; false for a singular or non-finite matrix.
bool Invert(const double a[9], double adInv[9])
{
    // Only a determinant of exactly 0 counts as singular here; a tiny one goes on, and the check
    // of the quotients at the end catches those that overflow. By then adInv has been written, so
    // its content means nothing after false.
    const double dDet = Determinant(a);
    if (dDet == 0 || !std::isfinite(dDet))
        return false;
    // The cofactors are laid out already transposed, row by row. For a shift by 3 in x, a[2] = 3
    // and the determinant is 1, so entry 2 is 0 * 0 - 3 * 1 = -3, the shift back.
    const double adAdj[9] = {a[4] * a[8] - a[5] * a[7], a[2] * a[7] - a[1] * a[8], a[1] * a[5] - a[2] * a[4],
                             a[5] * a[6] - a[3] * a[8], a[0] * a[8] - a[2] * a[6], a[2] * a[3] - a[0] * a[5],
                             a[3] * a[7] - a[4] * a[6], a[1] * a[6] - a[0] * a[7], a[0] * a[4] - a[1] * a[3]};
    for (int k = 0; k < 9; k++)
        adInv[k] = adAdj[k] / dDet;
    return AllFinite(adInv);
}

// adC must be neither a nor b, as its elements are written while both are still being read.
void Multiply(const double a[9], const double b[9], double adC[9])
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            adC[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

// Divides by W22; false when that is 0 or the result is not a usable warp.
bool Normalise(double adW[9])
{
    // Dividing by a common factor leaves the projective warp the same and makes W22 exactly 1: a
    // diagonal of 2, 2, 2 with a shift column of 6, 4 becomes the identity with a shift of 3, 2.
    // The matrix is changed in place, even when the later check fails, so callers pass a copy.
    const double dScale = adW[8];
    if (dScale == 0 || !AllFinite(adW))
        return false;
    for (int k = 0; k < 9; k++)
        adW[k] /= dScale;
    const double dDet = Determinant(adW);
    return AllFinite(adW) && dDet != 0 && std::isfinite(dDet);
}
}

CMatrixWarpModel::CMatrixWarpModel()
{
    std::memcpy(adWarp, kIdentity, sizeof(adWarp));
}

bool CMatrixWarpModel::MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const
{
    const double dX = ptSrc.x, dY = ptSrc.y;
    // The comparison below is written as a negation so that a NaN denominator is refused too.
    const double dDen = ApplyWarpRow(adWarp, 2, dX, dY);
    // Positions on or behind the horizon of a projection have no image in I2.
    if (!(dDen > 0))
        return false;
    const double dMappedX = ApplyWarpRow(adWarp, 0, dX, dY) / dDen;
    const double dMappedY = ApplyWarpRow(adWarp, 1, dX, dY) / dDen;
    ptDst.x = (float)dMappedX;
    ptDst.y = (float)dMappedY;
    // Tested after the conversion, since a finite double can overflow to infinity as a float.
    // ptDst is already written when this gives false.
    return std::isfinite(ptDst.x) && std::isfinite(ptDst.y);
}

bool CMatrixWarpModel::Reset()
{
    std::memcpy(adWarp, kIdentity, sizeof(adWarp));
    return true;
}

bool CMatrixWarpModel::Update(const CvMat* pMatDeltaP)
{
    if (pMatDeltaP == NULL || CV_MAT_TYPE(pMatDeltaP->type) != CV_32FC1 || pMatDeltaP->rows != GetParamCount() ||
        pMatDeltaP->cols != 1)
        return false;
    double adStep[9], adStepInv[9], adNew[9];
    StepMatrix(pMatDeltaP, adStep);
    if (!Invert(adStep, adStepInv))
        return false;
    // The inverse step applies first, then the old warp: a warp shifting x by 5 and a step
    // shifting it by 2 give a shift of 3. All work is on adNew, so a step refused here or above
    // leaves adWarp as it was.
    Multiply(adWarp, adStepInv, adNew);
    if (!Normalise(adNew))
        return false;
    RestoreKind(adNew);
    std::memcpy(adWarp, adNew, sizeof(adWarp));
    return true;
}

bool CMatrixWarpModel::ScaleWarp(double dFactor, const CvPoint2D32f&)
{
    if (!std::isfinite(dFactor) || dFactor <= 0)
        return false;
    // This is S * W * S^-1 with S = diag(f, f, 1): the shifts grow by f, the perspective terms
    // shrink by f, and the other entries, W22 among them, stay. With f = 2 a shift of 3 becomes 6.
    // The unit length grows alike, so a scaled position divided by it keeps its value.
    adWarp[2] *= dFactor;
    adWarp[5] *= dFactor;
    adWarp[6] /= dFactor;
    adWarp[7] /= dFactor;
    dUnitLength *= dFactor;
    return true;
}

bool CMatrixWarpModel::SetRigidWarp(const CvMat* pMatRigid)
{
    if (pMatRigid == NULL || !CV_IS_MAT(pMatRigid) || CV_MAT_TYPE(pMatRigid->type) != CV_32FC1 ||
        pMatRigid->rows != 2 || pMatRigid->cols != 3)
        return false;
    double adW[9] = {0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Row-major order matches the warp's first two rows: k = 5 reads row 1, column 2, the y shift.
    // The last row stays 0, 0, 1.
    for (int k = 0; k < 6; k++)
        adW[k] = CV_MAT_ELEM(*pMatRigid, float, k / 3, k % 3);
    return SetWarpMatrix(adW);
}

bool CMatrixWarpModel::GetWarpMatrix(double adW[9]) const
{
    std::memcpy(adW, adWarp, sizeof(adWarp));
    return true;
}

bool CMatrixWarpModel::SetWarpMatrix(const double adW[9])
{
    if (adW == NULL)
        return false;
    double adNew[9];
    std::memcpy(adNew, adW, sizeof(adNew));
    // Normalise comes first so that the kind is judged on a matrix whose W22 is 1. A refusal
    // leaves the current warp unchanged.
    if (!Normalise(adNew) || !IsOfKind(adNew))
        return false;
    RestoreKind(adNew);
    std::memcpy(adWarp, adNew, sizeof(adWarp));
    return true;
}
