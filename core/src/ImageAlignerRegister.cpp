// The unattended registration: checks, one level of iterations over the packed pixels,
// and the classic call in terms of the options call.
#include <new>

#include "RegistrationLoop.h"
#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"

namespace
{
bool Refuse(const char* szFailure, CRegistrationSummary& summary)
{
    regcore::detail::Fail(RegistrationEnd::BadInput, szFailure, summary);
    return false;
}

// The measures of the last outer iteration's warp into the summary; the raw
// differences back for the warped image.
void TakeMeasures(CWeightedPixels& pixels, bool bPhotometric, CRegistrationSummary& summary)
{
    summary.fQuality = (float)MeasureQuality(pixels, bPhotometric);
    summary.fOverlap = (float)pixels.dOverlap;
    summary.fGain = bPhotometric ? (float)pixels.dGain : 1.0f;
    summary.fBias = bPhotometric ? (float)pixels.dBias : 0.0f;
    if (bPhotometric)
        pixels.vecD.swap(pixels.vecRawD);
}

bool HasSizeOf(const IplImage* pImg, const IplImage* pImgI1)
{
    return pImg->width == pImgI1->width && pImg->height == pImgI1->height;
}

// A converged registration that does not show I1 in I2 is no estimate either.
void JudgeResult(const CRegistrationOptions& options, CRegistrationSummary& summary)
{
    using regcore::detail::Fail;
    if (summary.fOverlap < options.fMinOverlap)
        Fail(RegistrationEnd::NoOverlap, "less of ConfMap than the minimum overlap maps inside I2", summary);
    else if (summary.fQuality < options.fMinQuality)
        Fail(RegistrationEnd::PoorQuality, "the correlation of I1 and the warped I2 is below the minimum quality",
             summary);
}
}

bool CImageAligner::Register(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                             CPixelMappingModel* pModel, float fEps, int* pnIters, float fInnerEps,
                             int nMaxInnerIters)
{
    CRegistrationOptions options;
    options.fEps = fEps;
    options.fInnerEps = fInnerEps;
    // A limit of 1 or less takes one step per outer iteration and never asks the inner test.
    options.nMaxInnerIters = nMaxInnerIters > 1 ? nMaxInnerIters : 1;
    options.nMaxOuterIters = CConvergenceMonitor::kMaxOuterIterations;
    options.nMaxNoImprovement = kMaxNoImprovement;
    // The classic registration: no border rule and no verdict on overlap or quality.
    options.bBorder = false;
    options.fMinOverlap = 0;
    options.fMinQuality = -1;
    CRegistrationSummary summary;
    const bool bStopped = RegisterGuarded(pImgI1, pImgConfMap, pImgI2, pModel, options, false, summary);
    if (pnIters != NULL)
        *pnIters = bStopped ? summary.nLastIter : 0;
    return bStopped;
}

bool CImageAligner::Register(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                             CPixelMappingModel* pModel, const CRegistrationOptions& options,
                             CRegistrationSummary* pSummary)
{
    CRegistrationSummary summary;
    const bool bStopped = RegisterGuarded(pImgI1, pImgConfMap, pImgI2, pModel, options, true, summary);
    if (pSummary != NULL)
        *pSummary = summary;
    return bStopped;
}

bool CImageAligner::RegisterGuarded(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                    CPixelMappingModel* pModel, const CRegistrationOptions& options, bool bMeasure,
                                    CRegistrationSummary& summary)
{
    const CPhaseRecording recording(phaseTimes);
    try
    {
        const bool bChecked = CheckRegistration(pImgI1, pImgConfMap, pImgI2, pModel, options, bAnySizeI2, summary);
        if (bChecked && options.nPyramidLevels == 1 && !options.bFeatureStart)
            RegisterLevel(pImgI1, pImgConfMap, pImgI2, pModel, options, bMeasure, summary);
        else if (bChecked)
            RegisterLargeMotion(pImgI1, pImgConfMap, pImgI2, pModel, options, bMeasure, summary);
    }
    catch (const std::bad_alloc&)
    {
        Refuse("not enough memory for the registration", summary);
    }
    catch (...)
    {
        // OpenCV's exceptions, and whatever a model of the caller's throws.
        Refuse("an operation of the registration raised an exception", summary);
    }
    if (bMeasure && summary.EndedByMonitor())
        JudgeResult(options, summary);
    return summary.EndedByMonitor();
}

bool CImageAligner::CheckRegistration(const IplImage* pImgI1, const IplImage* pImgConfMap,
                                      const IplImage* pImgI2, const CPixelMappingModel* pModel,
                                      const CRegistrationOptions& options, bool bAnySizeI2,
                                      CRegistrationSummary& summary)
{
    const char* szError = NULL;
    if (!options.IsValid(&szError))
        return Refuse(szError, summary);
    if (pModel == NULL)
        return Refuse("a null model", summary);
    if (!IsUsableImage(pImgI1, &szError) || !IsUsableImage(pImgConfMap, &szError) ||
        !IsUsableImage(pImgI2, &szError))
        return Refuse(szError, summary);
    // I2 of another size would be warped to an all-zero image; refuse it instead.
    if ((!bAnySizeI2 && !HasSizeOf(pImgI2, pImgI1)) || !HasSizeOf(pImgConfMap, pImgI1))
        return Refuse("I2 and ConfMap must have I1's size", summary);
    return true;
}

void CImageAligner::RegisterLevel(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                  CPixelMappingModel* pModel, const CRegistrationOptions& options, bool bMeasure,
                                  CRegistrationSummary& summary, uint64_t nI2Mark)
{
    const bool bReuse = bReusePrecomputation && bPrecomputed && FitsBuffers(pImgI1) &&
                        FitsParamCount(pModel->GetParamCount());
    if (!bReuse)
    {
        bPrecomputed = false;
        if (!Alloc(pModel, pImgI1->width, pImgI1->height))
        {
            Refuse("no buffers can be made for this image size and parameter count", summary);
            return;
        }
        if (!PrecomputeLevel(pImgI1, pImgConfMap, pModel, summary))
            return;
        SizeLoopArrays(*pWeightedPixels);
        bPrecomputed = true;
    }

    // The checks have made sure that I2 is usable, of I1's size unless bAnySizeI2. A copy
    // of the same bytes would come out the same.
    if (nI2Mark == 0 || nI2Mark != nPaddedI2Mark)
        pPaddedI2->Assign(pImgI2, IsUsableImage(pImgI2), bTransposedLayout ? nFaceThreads : 1);
    nPaddedI2Mark = nI2Mark;
    CWeightedPixels& pixels = *pWeightedPixels;
    pixels.bMasked = false;
    pixels.bIntegerD = true;
    pixels.bBlocked = bTransposedLayout;
    pixels.nThreads = nFaceThreads;
    const bool bBorder = options.bBorder, bPhotometric = options.bPhotometric;
    RunRegistrationLoop(
        [this, pModel, &pixels, bMeasure, bBorder, bPhotometric] {
            WarpWeightedPixels(*pPaddedI2, pModel, pixels, bMeasure);
            if (bMeasure)
                AssessWarp(*pPaddedI2, pModel, bBorder, bPhotometric, pixels);
        },
        [this, pModel] { return ComputeWeightedStep(pModel); }, pModel, pMatPrevDeltaP, pMatDeltaP, options,
        summary);
    if (bMeasure)
        TakeMeasures(pixels, bPhotometric, summary);
    // The warped image of the last outer iteration, as WarpImageI2 would have left it.
    if (bPublicImages)
        StoreWarpedPixels(pixels, pImgWarpedI2);
}

float CImageAligner::ComputeWeightedStep(const CPixelMappingModel* pModel)
{
    // Asked once per step, as ComputeStep asks.
    const int nParams = pModel->GetParamCount();
    if (!FitsParamCount(nParams) || nParams != pWeightedPixels->nParams)
        return -1;
    const float fError = AccumulateWeightedStep(*pWeightedPixels, pMatPrevDeltaP, pMatB);
    SolveStep(pMatPrevDeltaP, pMatDeltaP);
    return fError;
}
