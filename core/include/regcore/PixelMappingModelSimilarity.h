#pragma once

#include "regcore/regcore_export.h"

#include "regcore/MatrixWarpModel.h"

// A rotation, a uniform scale and a shift (a, b, tx, ty): dW = [1 + a/L, -b/L, tx; b/L, 1 + a/L, ty].
// L is UnitLength().
class REGCORE_EXPORT CPixelMappingModelSimilarity : public CMatrixWarpModel
{
public:
    static const int kParamCount = 4;

    int GetParamCount() const override { return kParamCount; }
    // Derivatives of dW at the zero step, rows x' and y', one column per parameter.
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override;
    MotionKind Kind() const override { return MotionKind::Similarity; }
    void StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const override;

protected:
    bool IsOfKind(const double adW[9]) const override;
    void RestoreKind(double adW[9]) const override;
};
