#pragma once

#include "regcore/PixelMappingModel3DOF.h"

// The rigid motion behind the virtual interface only, so that Register cannot take it
// for the built-in model and must go through the generic path.
class CWrappedRigidModel : public CPixelMappingModel
{
public:
    int GetParamCount() const override { return rigid.GetParamCount(); }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        return rigid.MapPixel(ptSrc, ptDst);
    }
    bool Reset() override { return rigid.Reset(); }
    bool Update(const CvMat* pMatDeltaP) override { return rigid.Update(pMatDeltaP); }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        return rigid.GetJacobian(pMatJacobian, pt);
    }

    CPixelMappingModel3DOF rigid;
};
