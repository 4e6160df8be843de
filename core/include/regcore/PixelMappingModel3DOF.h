#pragma once

#include "regcore/PixelMappingModel.h"

// Rigid motion with a small-angle rotation wz about the image origin and a
// translation (tx, ty). The parameter vector is the 3 x 1 CV_32FC1 column (wz, tx, ty).
class CPixelMappingModel3DOF : public CPixelMappingModel
{
public:
    CPixelMappingModel3DOF();
    ~CPixelMappingModel3DOF();

    int GetParamCount() const override;
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override;
    bool Reset() override;
    // Composes the warp with the inverse of the step warp: W = dW(p)^-1 * W.
    bool Update(const CvMat* pMatDeltaP) override;
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override;

    // Reads the warp as a rotation about (fCenterX, fCenterY), in degrees, followed by a shift.
    bool GetParams(float& fRotAngle, float& fOffsX, float& fOffsY, float fCenterX, float fCenterY) const;

    // The current 3 x 3 warp; owners may read it, only the model writes it.
    CvMat* pMatW;

private:
    CvMat* pMatDeltaW;
    CvMat* pMatDeltaWInv;
};
