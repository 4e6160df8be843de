#pragma once

#include "regcore/regcore_export.h"

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core/core_c.h>

#include "regcore/PhaseTimes.h"
#include "regcore/PixelMappingModel.h"
#include "regcore/RegistrationOptions.h"
#include "regcore/StopCriterion.h"

struct CWeightedPixels;
struct CPaddedImage;
class CImagePyramid;
class CScalableModel;
namespace regcore
{
namespace detail
{
class CAlignerAccess;
}
}

// Inverse-compositional Gauss-Newton alignment of I2 onto I1, weighted by an
// 8-bit confidence map. Owns its buffers, which live across registrations of one
// size and parameter count; never owns the images or the model it is given.
//
// Images are 8-bit single-channel IplImages without a region or channel of interest,
// with a top-left origin, I2 and ConfMap of I1's size; every operation refuses others
// as it refuses a null one.
// Nothing is printed and no exception leaves an operation.
//
// Register runs the same arithmetic as WarpImageI2 and ComputeStep, with the same
// results, over a private packed copy of the weighted pixels that Precompute builds
// (CWeightedPixels); it leaves the public buffers as the plain operations would.
class REGCORE_EXPORT CImageAligner
{
public:
    CImageAligner();
    ~CImageAligner();
    CImageAligner(const CImageAligner&) = delete;
    CImageAligner& operator=(const CImageAligner&) = delete;

    // Sizes the buffers for nWidth x nHeight images and pModel's parameter count,
    // keeping every group that already fits. False for bad arguments, for sizes whose
    // buffers an IplImage or CvMat cannot represent, and when memory runs out (the
    // aligner is then empty).
    bool Alloc(const CPixelMappingModel* pModel, int nWidth, int nHeight);
    void Release();

    // Gradients of I1, steepest-descent images and the inverted weighted Hessian.
    // False for a null argument, images that are unusable or do not fit the buffers, a
    // failing Jacobian, a Hessian that is not finite (a NaN or infinite Jacobian) or
    // singular.
    bool Precompute(const IplImage* pImgI1, const IplImage* pImgConfMap, const CPixelMappingModel* pModel);

    // False, with a static text in *pszError when given, for an image no operation takes.
    static bool IsUsableImage(const IplImage* pImg, const char** pszError = nullptr);

    // Bilinear interpolation at (fX, fY); requires 0 <= fX < width and 0 <= fY < height.
    static float InterpolatePixel(const IplImage* pImg, float fX, float fY);

    // Resamples I2 through the model onto the buffer grid wherever ConfMap is non-zero.
    // Returns pImgWarpedI2 (null before Alloc); all zero when I2 or ConfMap do not fit it.
    IplImage* WarpImageI2(const IplImage* pImgI2, const IplImage* pImgConfMap, const CPixelMappingModel* pModel);

    // One Gauss-Newton step from the previous step pMatPrevStep: returns the weighted
    // error F and writes the new step into pMatNewStep (either may be the aligner's
    // pMatPrevDeltaP and pMatDeltaP); -1 for a null argument or inputs that do not fit
    // the buffers.
    float ComputeStep(const CPixelMappingModel* pModel, const IplImage* pImgI1, const IplImage* pImgConfMap,
                      const CvMat* pMatPrevStep, CvMat* pMatNewStep);

    static StopCriterion IsInnerLoopReady(const CvMat* pMatPrevDeltaP, const CvMat* pMatDeltaP, float fEps);

    // One complete registration starting from the model's current warp. True when
    // the convergence monitor ended it; *pSummary (may be null) says why it ended, how
    // far it went and, on failure, what failed. The model then keeps the updates of the
    // iterations before the failure.
    //
    // Two ways reach further than the alignment alone, for a model that implements
    // CScalableModel (others end as NotScalable):
    // - options.nPyramidLevels != 1: coarse to fine over an image pyramid, from its
    //   coarsest level down to the images themselves, each level started from the warp
    //   of the one below it. 0 chooses the count from the image size: halving while the
    //   smaller side stays at least 12 pixels, then dropping coarse levels where fewer
    //   than 25 pixels of ConfMap, or than 8 per parameter, are left. Every level runs
    //   with the same options.
    // - options.bFeatureStart: the warp starts from EstimateFeatureMotion's rigid motion,
    //   or EstimateFeatureWarp's fit of the kind of a CMatrixWarpModel; when that finds
    //   none, from the model's own warp, and the summary says why.
    //
    // options.bBorder leaves out of each iteration the pixels whose warped position lacks
    // a neighbour in I2, options.bPhotometric fits a gain and a bias between I1 and I2
    // with the motion. A registration that the monitor ended with less than
    // options.fMinOverlap of ConfMap inside I2 ends as NoOverlap, one whose quality (the
    // zero-mean normalised correlation there) is below options.fMinQuality as PoorQuality;
    // both return false.
    bool Register(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                  CPixelMappingModel* pModel, const CRegistrationOptions& options, CRegistrationSummary* pSummary);

    // The same with the default options' limits (at most 100 outer iterations, the
    // no-improvement limit 5); *pnIters receives the last outer index, 0 on failure.
    bool Register(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                  CPixelMappingModel* pModel, float fEps, int* pnIters, float fInnerEps, int nMaxInnerIters);

    // Consecutive outer iterations without a lower error that end a registration.
    static const int kMaxNoImprovement = CRegistrationOptions().nMaxNoImprovement;

    // The phases of this aligner's last Register, all 0 unless the build collects them.
    const CPhaseTimes& PhaseTimes() const { return phaseTimes; }

    IplImage* pImgWarpedI2;
    IplImage* pImgGradX;
    IplImage* pImgGradY;
    std::vector<IplImage*> vecSDImages;
    CvMat* pMatB;
    CvMat* pMatHessianInv;
    CvMat* pMatHessian;
    CvMat* pMatStep;
    CvMat* pMatPrevDeltaP;
    CvMat* pMatDeltaP;

private:
    friend class regcore::detail::CAlignerAccess;

    // The three groups of buffers that Alloc keeps or rebuilds as a whole.
    void ReleaseImageGroup();
    void ReleaseSteepestDescentGroup();
    void ReleaseMatrixGroup();
    // Alloc's work on checked arguments; throws what OpenCV throws when memory runs out.
    void AllocGroups(int nParams, int nWidth, int nHeight);
    // The image and steepest-descent groups, each kept when it fits.
    void AllocPublicImages(int nParams, int nWidth, int nHeight);

    // A usable image of the buffers' size.
    bool FitsBuffers(const IplImage* pImg) const;
    bool FitsParamCount(int nParams) const;

    // WarpImageI2 and ComputeStep on checked arguments; bLanes for a built-in matrix
    // model, whose sums run in lanes of pixels.
    void WarpFittingImages(const IplImage* pImgI2, const IplImage* pImgConfMap, const CPixelMappingModel* pModel);
    float ComputeFittingStep(int nParams, bool bLanes, const IplImage* pImgI1, const IplImage* pImgConfMap,
                             const CvMat* pMatPrevStep, CvMat* pMatNewStep);
    // dp = dp_prev - H^-1 * 2b, from the undoubled b in pMatB.
    void SolveStep(const CvMat* pMatPrevStep, CvMat* pMatNewStep);
    // Precompute with the reason of a failure in summary; lets OpenCV's exceptions through.
    bool PrecomputeLevel(const IplImage* pImgI1, const IplImage* pImgConfMap, const CPixelMappingModel* pModel,
                         CRegistrationSummary& summary);
    // Register's checks of its arguments; false with the reason in summary.
    static bool CheckRegistration(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                  const CPixelMappingModel* pModel, const CRegistrationOptions& options,
                                  bool bAnySizeI2, CRegistrationSummary& summary);
    // The options call, or with bMeasure false the classic one: without the pass that
    // takes the summary's quality, overlap and photometry, and without the verdict.
    bool RegisterGuarded(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                         CPixelMappingModel* pModel, const CRegistrationOptions& options, bool bMeasure,
                         CRegistrationSummary& summary);
    // One registration of checked images of one size from the model's current warp,
    // over the packed pixels: sets the end, the last index and the final error, and adds
    // its steps to summary.nSteps; with bMeasure, applies the border rule and the
    // photometric fit as the options say and sets the summary's measures. Lets
    // exceptions through to Register's guard. nI2Mark, a pyramid's mark of I2's bytes (0
    // for none), spares the copy of an I2 whose bytes this aligner copied last.
    void RegisterLevel(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                       CPixelMappingModel* pModel, const CRegistrationOptions& options, bool bMeasure,
                       CRegistrationSummary& summary, uint64_t nI2Mark = 0);
    float ComputeWeightedStep(const CPixelMappingModel* pModel);
    // The options call with a pyramid or a feature start, on checked arguments; lets
    // exceptions through to Register's guard.
    void RegisterLargeMotion(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                             CPixelMappingModel* pModel, const CRegistrationOptions& options, bool bMeasure,
                             CRegistrationSummary& summary);
    void RegisterCoarseToFine(int nLevels, CScalableModel* pModel, const CRegistrationOptions& options,
                              bool bMeasure, CRegistrationSummary& summary);

    std::unique_ptr<CWeightedPixels> pWeightedPixels;
    std::unique_ptr<CPaddedImage> pPaddedI2;
    // Coarse-to-fine's images and one aligner per coarser level, made on first use and
    // kept, as the buffers above, across registrations of one size.
    std::unique_ptr<CImagePyramid> pPyramid;
    std::vector<std::unique_ptr<CImageAligner>> vecLevelAligners;
    CPhaseTimes phaseTimes;
    // Set only through regcore::detail::CAlignerAccess, for the regcore namespace's face:
    // the options call then takes I2 of any size (positions outside it read as outside
    // any I2), and with bReusePrecomputation keeps the precomputation of its last
    // registration instead of making it again; the caller vouches that I1, ConfMap and
    // the model's kind are unchanged.
    bool bAnySizeI2 = false;
    bool bReusePrecomputation = false;
    // Off for the aligners whose public buffers no caller sees, the face's and every
    // pyramid level's: Alloc makes neither the gradient, the steepest-descent nor the
    // warped images and nothing writes them; Precompute's gradients are its own scratch.
    bool bPublicImages = true;
    // The face's aligners, which keep no public images: Precompute walks transposed
    // copies of its images and gradients (same bits, in memory order).
    bool bTransposedLayout = false;
    // The face's independent call, whose aligner serves one registration: each coarser
    // level's buffers are released once the level is done, and the pyramid before the
    // finest level, which needs none of them.
    bool bSingleRegistration = false;
    // The image size of the buffers, 0 x 0 while there are none.
    int nBufferWidth = 0;
    int nBufferHeight = 0;
    // The face's threads: its aligners (bTransposedLayout) run their passes over fixed
    // blocks of the weighted pixels on at most this many threads (0: all cores), with the
    // same result for every count.
    int nFaceThreads = 1;
    // The pyramid's mark of the I2 in pPaddedI2, 0 when it has none.
    uint64_t nPaddedI2Mark = 0;
    // The buffers hold RegisterLevel's precomputation, which nothing has replaced since.
    bool bPrecomputed = false;
};
