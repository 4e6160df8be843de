#include "regcore/PixelMappingModel3DOF.h"

#include <cmath>

#include "PixelExpressions.h"

namespace
{
// The single-precision number nearest to 180 / pi, widened to double.
const double kDegreesPerRadian = 57.2957763671875;

inline float& Elem(CvMat* pMat, int nRow, int nCol)
{
    return CV_MAT_ELEM(*pMat, float, nRow, nCol);
}

// Reads an element widened to double, so that the expressions using it are evaluated
// in double (std:: maths functions have float overloads that would round early).
inline double Value(const CvMat* pMat, int nRow, int nCol)
{
    return CV_MAT_ELEM(*pMat, float, nRow, nCol);
}
}

CPixelMappingModel3DOF::CPixelMappingModel3DOF()
{
    pMatW = cvCreateMat(3, 3, CV_32FC1);
    pMatDeltaW = cvCreateMat(3, 3, CV_32FC1);
    pMatDeltaWInv = cvCreateMat(3, 3, CV_32FC1);
    cvSetIdentity(pMatW, cvRealScalar(1));
}

CPixelMappingModel3DOF::~CPixelMappingModel3DOF()
{
    cvReleaseMat(&pMatW);
    cvReleaseMat(&pMatDeltaW);
    cvReleaseMat(&pMatDeltaWInv);
}

int CPixelMappingModel3DOF::GetParamCount() const
{
    return kParamCount;
}

bool CPixelMappingModel3DOF::MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const
{
    ptDst.x = MapRigidCoordinate(Value(pMatW, 0, 0), Value(pMatW, 0, 1), Value(pMatW, 0, 2), ptSrc.x, ptSrc.y);
    ptDst.y = MapRigidCoordinate(Value(pMatW, 1, 0), Value(pMatW, 1, 1), Value(pMatW, 1, 2), ptSrc.x, ptSrc.y);
    return true;
}

void CPixelMappingModel3DOF::MapPixels(int nCount, const float* pSrcX, const float* pSrcY, float* pDstX,
                                       float* pDstY) const
{
    const double dW00 = Value(pMatW, 0, 0), dW01 = Value(pMatW, 0, 1), dW02 = Value(pMatW, 0, 2);
    const double dW10 = Value(pMatW, 1, 0), dW11 = Value(pMatW, 1, 1), dW12 = Value(pMatW, 1, 2);
    for (int k = 0; k < nCount; k++)
    {
        const double dX = pSrcX[k];
        const double dY = pSrcY[k];
        pDstX[k] = MapRigidCoordinate(dW00, dW01, dW02, dX, dY);
        pDstY[k] = MapRigidCoordinate(dW10, dW11, dW12, dX, dY);
    }
}

bool CPixelMappingModel3DOF::Reset()
{
    cvSetIdentity(pMatW, cvRealScalar(1));
    return true;
}

bool CPixelMappingModel3DOF::Update(const CvMat* pMatDeltaP)
{
    const float fWz = CV_MAT_ELEM(*pMatDeltaP, float, 0, 0);
    const float fTx = CV_MAT_ELEM(*pMatDeltaP, float, 1, 0);
    const float fTy = CV_MAT_ELEM(*pMatDeltaP, float, 2, 0);

    cvSetIdentity(pMatDeltaW, cvRealScalar(1));
    Elem(pMatDeltaW, 0, 1) = -fWz;
    Elem(pMatDeltaW, 1, 0) = fWz;
    Elem(pMatDeltaW, 0, 2) = fTx;
    Elem(pMatDeltaW, 1, 2) = fTy;

    // OpenCV 4 returns 0 for a singular matrix instead of its determinant.
    if (cvInvert(pMatDeltaW, pMatDeltaWInv, CV_LU) == 0)
        return false;

    // The inverted step goes on the left: first W, then the inverse step in I2's coordinates.
    cvGEMM(pMatDeltaWInv, pMatW, 1, NULL, 0, pMatDeltaW, 0);
    cvCopy(pMatDeltaW, pMatW, NULL);
    return true;
}

bool CPixelMappingModel3DOF::ScaleWarp(double dFactor, const CvPoint2D32f& ptAnchor)
{
    if (!std::isfinite(dFactor) || dFactor <= 0)
        return false;
    const double dA = Value(pMatW, 0, 0), dB = Value(pMatW, 0, 1), dC = Value(pMatW, 1, 0), dD = Value(pMatW, 1, 1);
    // The rotation nearest to ((a, b), (c, d)) in the least-squares sense.
    const double dAngle = std::atan2(dC - dB, dA + dD);
    const double dCos = std::cos(dAngle), dSin = std::sin(dAngle);
    const double dX = ptAnchor.x, dY = ptAnchor.y;
    const double dMappedX = dA * dX + dB * dY + Value(pMatW, 0, 2);
    const double dMappedY = dC * dX + dD * dY + Value(pMatW, 1, 2);
    Elem(pMatW, 0, 0) = (float)dCos;
    // 0 - sin: no rotation gives +0, as the identity holds, not -0.
    Elem(pMatW, 0, 1) = (float)(0 - dSin);
    Elem(pMatW, 1, 0) = (float)dSin;
    Elem(pMatW, 1, 1) = (float)dCos;
    // Positions scale on both sides of the warp, so only the shift changes with dFactor.
    Elem(pMatW, 0, 2) = (float)((dMappedX - (dCos * dX - dSin * dY)) * dFactor);
    Elem(pMatW, 1, 2) = (float)((dMappedY - (dSin * dX + dCos * dY)) * dFactor);
    return true;
}

bool CPixelMappingModel3DOF::SetRigidWarp(const CvMat* pMatRigid)
{
    if (pMatRigid == NULL || !CV_IS_MAT(pMatRigid) || CV_MAT_TYPE(pMatRigid->type) != CV_32FC1 ||
        pMatRigid->rows != 2 || pMatRigid->cols != 3)
        return false;
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            if (!std::isfinite(Value(pMatRigid, r, c)))
                return false;
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            Elem(pMatW, r, c) = CV_MAT_ELEM(*pMatRigid, float, r, c);
    return true;
}

bool CPixelMappingModel3DOF::GetWarpMatrix(double adW[9]) const
{
    for (int k = 0; k < 9; k++)
        adW[k] = Value(pMatW, k / 3, k % 3);
    return true;
}

bool CPixelMappingModel3DOF::SetWarpMatrix(const double adW[9])
{
    for (int k = 0; k < 9; k++)
        if (!std::isfinite(adW[k]))
            return false;
    if (adW[6] != 0 || adW[7] != 0 || adW[8] == 0)
        return false;
    double adA[6];
    for (int k = 0; k < 6; k++)
        adA[k] = adW[k] / adW[8];
    // A rotation: a = d, b = -c and a^2 + c^2 = 1.
    if (std::fabs(adA[0] - adA[4]) > kRotationTolerance || std::fabs(adA[1] + adA[3]) > kRotationTolerance ||
        std::fabs(adA[0] * adA[0] + adA[3] * adA[3] - 1) > kRotationTolerance)
        return false;
    cvSetIdentity(pMatW, cvRealScalar(1));
    for (int k = 0; k < 6; k++)
        Elem(pMatW, k / 3, k % 3) = (float)adA[k];
    return true;
}

bool CPixelMappingModel3DOF::GetParams(float& fRotAngle, float& fOffsX, float& fOffsY, float fCenterX,
                                       float fCenterY) const
{
    // The angle comes from W(1,0) alone; every rounding step below is part of the result.
    const float fA = -(float)std::asin(Value(pMatW, 1, 0));
    const float fCs = (float)std::cos((double)fA);
    const float fSn = (float)std::sin((double)fA);
    fRotAngle = (float)(fA * kDegreesPerRadian);

    const double dK = 1.0 - fCs;
    fOffsX = (float)((Value(pMatW, 0, 2) - fCenterX * dK) + fCenterY * (double)fSn);
    fOffsY = (float)((Value(pMatW, 1, 2) - fSn * (double)fCenterX) - dK * fCenterY);
    return true;
}
