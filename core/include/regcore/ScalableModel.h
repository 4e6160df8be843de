#pragma once

#include "regcore/regcore_export.h"

#include <opencv2/core/core_c.h>

#include "regcore/PixelMappingModel.h"

// A model that can take part in coarse-to-fine registration and start from a rigid
// motion found by feature matching. The options call finds it with dynamic_cast; a
// model that derives from CPixelMappingModel alone is refused for those ways. The five
// operations of CPixelMappingModel keep their slots: the ones below follow them, the
// destructor last.
class REGCORE_EXPORT CScalableModel : public CPixelMappingModel
{
public:
    // Carries the warp to images whose pixel coordinates are multiplied by dFactor
    // (0.5 from one pyramid level to the next coarser one, 2 back): the new warp maps
    // dFactor * p to dFactor * W(p). ptAnchor, a position of the images the warp has been
    // estimated on (the weighted centre of their ConfMap), is where a model that lets
    // its warp drift from its own form while it iterates may restore that form first,
    // keeping the position to which ptAnchor maps. False, with the warp unchanged, when
    // the model cannot carry its warp.
    virtual bool ScaleWarp(double dFactor, const CvPoint2D32f& ptAnchor) = 0;
    // Sets the warp to the rigid motion in pMatRigid (2 x 3 CV_32FC1: a rotation and
    // a shift mapping I1 positions to I2 positions). False, with the warp unchanged,
    // when the model cannot represent it.
    virtual bool SetRigidWarp(const CvMat* pMatRigid) = 0;
    // The warp as a row-major 3 x 3 matrix mapping I1 positions to I2 positions
    // (homogeneous: x' = (W00 x + W01 y + W02) / (W20 x + W21 y + W22)). False when the
    // model does not expose one, as by default.
    virtual bool GetWarpMatrix(double adW[9]) const;
    // Sets the warp to such a matrix. False, with the warp unchanged, when the model
    // cannot represent it, as by default.
    virtual bool SetWarpMatrix(const double adW[9]);
    // Public and virtual, so that CreateMotionModel's models can be owned through this class.
    virtual ~CScalableModel() = default;

protected:
    CScalableModel() = default;
};
