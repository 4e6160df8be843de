#pragma once

#include "regcore/regcore_export.h"

#include "regcore/MatrixWarpModel.h"

// A plane-to-plane projection (a, b, tx, c, d, ty, g, h):
// dW = [1 + a/L, b/L, tx; c/L, 1 + d/L, ty; g/L^2, h/L^2, 1], the warp normalised to W22 = 1.
// L is UnitLength().
class REGCORE_EXPORT CPixelMappingModelHomography : public CMatrixWarpModel
{
public:
    static const int kParamCount = 8;

    int GetParamCount() const override { return kParamCount; }
    // Derivatives of dW at the zero step, rows x' and y', one column per parameter.
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override;
    MotionKind Kind() const override { return MotionKind::Homography; }
    void StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const override;

protected:
    bool IsOfKind(const double adW[9]) const override;
    void RestoreKind(double adW[9]) const override;
};
