#pragma once

#include "regcore/regcore_export.h"

#include "regcore/MotionKind.h"
#include "regcore/ScalableModel.h"

// A warp held as a 3 x 3 matrix in double, mapping I1 positions to I2 positions,
// whose parameter vector describes a step warp dW(dp) of the model's own kind with
// dW(0) the identity. The kinds form groups under composition, so that every update
// W = W * dW(dp)^-1 stays of the model's kind up to rounding, which the model removes.
//
// Parameters that multiply a position are in units of UnitLength() pixels: a unit step
// of each then moves a pixel that far from the origin by about a pixel, as a unit step
// of a shift moves every pixel. The stop threshold fEps means about the same for all
// of them, and the float Hessian stays well scaled. The unit is kUnitLength and scales
// with the coordinates in ScaleWarp, so that a coarse pyramid level's steps weigh the
// parameters as the full size does.
class REGCORE_EXPORT CMatrixWarpModel : public CScalableModel
{
public:
    static constexpr double kUnitLength = 256;
    double UnitLength() const { return dUnitLength; }

    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override;
    // The identity warp; the unit length stays.
    bool Reset() override;
    // W = W * dW(dp)^-1, the inverse-compositional update; false, with the warp
    // unchanged, when the step or the product is singular or not finite.
    bool Update(const CvMat* pMatDeltaP) override;
    // The warp for coordinates times dFactor: S W S^-1 with S = diag(dFactor, dFactor, 1);
    // the unit length scales by dFactor too. The warp never drifts from its form, so the
    // anchor is not needed.
    bool ScaleWarp(double dFactor, const CvPoint2D32f& ptAnchor) override;
    // Through SetWarpMatrix: false when the kind cannot hold the rigid motion.
    bool SetRigidWarp(const CvMat* pMatRigid) override;
    bool GetWarpMatrix(double adW[9]) const override;
    // Takes a finite, invertible matrix (divided by W22) of the model's kind.
    bool SetWarpMatrix(const double adW[9]) override;

    virtual MotionKind Kind() const = 0;
    // The step warp dW(dp) of a GetParamCount() x 1 CV_32FC1 parameter vector.
    virtual void StepMatrix(const CvMat* pMatDeltaP, double adStep[9]) const = 0;

    // Tolerance of the form test of SetWarpMatrix, on the elements of a matrix divided by W22.
    static constexpr double kFormTolerance = 1e-6;

protected:
    CMatrixWarpModel();
    // Whether a matrix with W22 = 1 is of the model's kind within kFormTolerance.
    virtual bool IsOfKind(const double adW[9]) const = 0;
    // Makes a matrix with W22 = 1 exactly of the model's kind: removes what rounding added.
    virtual void RestoreKind(double adW[9]) const = 0;

private:
    double adWarp[9];
    double dUnitLength = kUnitLength;
};
