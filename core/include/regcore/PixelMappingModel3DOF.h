#pragma once

#include "regcore/regcore_export.h"

#include "regcore/ScalableModel.h"

// Rigid motion with a small-angle rotation wz about the image origin and a
// translation (tx, ty). The parameter vector is the 3 x 1 CV_32FC1 column (wz, tx, ty).
// Scalable: between pyramid levels the shift scales and the rotation part stays.
class REGCORE_EXPORT CPixelMappingModel3DOF : public CScalableModel
{
public:
    // wz, tx, ty.
    static const int kParamCount = 3;

    CPixelMappingModel3DOF();
    ~CPixelMappingModel3DOF();

    int GetParamCount() const override;
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override;
    bool Reset() override;
    // Composes the warp with the inverse of the step warp: W = dW(p)^-1 * W.
    bool Update(const CvMat* pMatDeltaP) override;
    // Defined below, so that the aligner can call it directly, inlined, when it knows
    // it has this exact model.
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override;
    // Each small-angle step also shrinks the warp by 1 / (1 + wz^2), which no later step
    // can undo; before the shift is scaled, the 2 x 2 part becomes the rotation nearest to
    // it, with the shift that keeps where ptAnchor maps. The rotation stays.
    bool ScaleWarp(double dFactor, const CvPoint2D32f& ptAnchor) override;
    // Copies the 2 x 3 matrix into the first two rows of the warp.
    bool SetRigidWarp(const CvMat* pMatRigid) override;
    bool GetWarpMatrix(double adW[9]) const override;
    // Takes a finite matrix with the last row (0, 0, 1), after division by W22, whose
    // 2 x 2 part is a rotation within kRotationTolerance: the small-angle steps let the
    // warp itself drift from one by up to a few thousandths, and what GetWarpMatrix gave
    // must be taken back.
    bool SetWarpMatrix(const double adW[9]) override;
    static constexpr double kRotationTolerance = 0.02;

    // MapPixel of nCount positions with one warp, reading W once: the same results, in
    // a loop that the compiler can vectorize.
    void MapPixels(int nCount, const float* pSrcX, const float* pSrcY, float* pDstX, float* pDstY) const;

    // Reads the warp as a rotation about (fCenterX, fCenterY), in degrees, followed by a shift.
    bool GetParams(float& fRotAngle, float& fOffsX, float& fOffsY, float fCenterX, float fCenterY) const;

    // The current 3 x 3 warp; owners may read it, only the model writes it.
    CvMat* pMatW;

private:
    CvMat* pMatDeltaW;
    CvMat* pMatDeltaWInv;
};

inline bool CPixelMappingModel3DOF::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const
{
    // Derivatives of the step warp at the zero step: rows x' and y', columns wz, tx, ty.
    CV_MAT_ELEM(*pMatJacobian, float, 0, 0) = -pt.y;
    CV_MAT_ELEM(*pMatJacobian, float, 0, 1) = 1;
    CV_MAT_ELEM(*pMatJacobian, float, 0, 2) = 0;
    CV_MAT_ELEM(*pMatJacobian, float, 1, 0) = pt.x;
    CV_MAT_ELEM(*pMatJacobian, float, 1, 1) = 0;
    CV_MAT_ELEM(*pMatJacobian, float, 1, 2) = 1;
    return true;
}
