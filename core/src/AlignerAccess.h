#pragma once

#include "regcore/ImageAligner.h"

namespace regcore
{
namespace detail
{
// The face's way into CImageAligner's options call with the two settings the classic
// calls never use: I2 of another size than I1, the reuse of the aligner's last
// precomputation of I1 and ConfMap, and the face's layout of Precompute's walk.
class CAlignerAccess
{
public:
    // aligner.Register with I2 of any size; bReuse keeps the precomputation of the
    // aligner's last registration, which the caller vouches was made from these I1 and
    // ConfMap for a model of this kind.
    static bool Register(CImageAligner& aligner, const IplImage* pImgI1, const IplImage* pImgConfMap,
                         const IplImage* pImgI2, CPixelMappingModel* pModel, const CRegistrationOptions& options,
                         CRegistrationSummary* pSummary, bool bReuse)
    {
        // Register throws nothing, so the settings are always taken back.
        aligner.bAnySizeI2 = true;
        aligner.bReusePrecomputation = bReuse;
        aligner.bPublicImages = false;
        aligner.bTransposedLayout = true;
        const bool bStopped = aligner.Register(pImgI1, pImgConfMap, pImgI2, pModel, options, pSummary);
        aligner.bAnySizeI2 = false;
        aligner.bReusePrecomputation = false;
        aligner.bPublicImages = true;
        aligner.bTransposedLayout = false;
        return bStopped;
    }

    // The aligner will serve one registration alone; its coarser levels' buffers and
    // the pyramid need not outlive their use.
    static void ServeOneRegistration(CImageAligner& aligner) { aligner.bSingleRegistration = true; }
};
}
}
