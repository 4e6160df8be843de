#pragma once

#include "regcore/regcore_export.h"

#include <opencv2/core/core_c.h>

// A warp that maps a position of I1 to the position of I2 showing the same
// content. The aligner uses a model only through these five operations; their
// declaration order is the order of the virtual slots.
class REGCORE_EXPORT CPixelMappingModel
{
public:
    virtual int GetParamCount() const = 0;
    virtual bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const = 0;
    virtual bool Reset() = 0;
    virtual bool Update(const CvMat* pMatDeltaP) = 0;
    virtual bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const = 0;

protected:
    // Models are held by value by their owners and never destroyed through this interface.
    CPixelMappingModel() = default;
    ~CPixelMappingModel() = default;
    CPixelMappingModel(const CPixelMappingModel&) = delete;
    CPixelMappingModel& operator=(const CPixelMappingModel&) = delete;
};
