#pragma once

#include "regcore/regcore_export.h"

#include "regcore/MatrixWarpModel.h"

// A shift (tx, ty): dW = [1, 0, tx; 0, 1, ty].
class REGCORE_EXPORT CPixelMappingModelTranslation : public CMatrixWarpModel
{
public:
    static const int kParamCount = 2;

    int GetParamCount() const override { return kParamCount; }
    // Derivatives of dW at the zero step, rows x' and y', one column per parameter.
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override;
    MotionKind Kind() const override { return MotionKind::Translation; }
    void StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const override;

protected:
    bool IsOfKind(const double adW[9]) const override;
    void RestoreKind(double adW[9]) const override;
};
