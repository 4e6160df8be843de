#pragma once

#include <memory>
#include <vector>

#include <opencv2/core/core_c.h>

#include "regcore/PixelMappingModel.h"
#include "regcore/StopCriterion.h"

struct CWeightedPixels;
struct CPaddedImage;

// Inverse-compositional Gauss-Newton alignment of I2 onto I1, weighted by an
// 8-bit confidence map. Owns its buffers, which live across registrations of one
// size and parameter count; never owns the images or the model it is given.
//
// Register runs the same arithmetic as WarpImageI2 and ComputeStep, with the same
// results, over a private packed copy of the weighted pixels that Precompute builds
// (CWeightedPixels); it leaves the public buffers as the plain operations would.
class CImageAligner
{
public:
    CImageAligner();
    ~CImageAligner();
    CImageAligner(const CImageAligner&) = delete;
    CImageAligner& operator=(const CImageAligner&) = delete;

    // Sizes the buffers for nWidth x nHeight images and pModel's parameter count,
    // keeping every group that already fits. False only for bad arguments.
    bool Alloc(const CPixelMappingModel* pModel, int nWidth, int nHeight);
    void Release();

    // Gradients of I1, steepest-descent images and the inverted weighted Hessian.
    // False for a null argument, images that do not fit the buffers, a failing
    // Jacobian or a singular Hessian.
    bool Precompute(const IplImage* pImgI1, const IplImage* pImgConfMap, const CPixelMappingModel* pModel);

    // Bilinear interpolation at (fX, fY); requires 0 <= fX < width and 0 <= fY < height.
    static float InterpolatePixel(const IplImage* pImg, float fX, float fY);

    // Resamples I2 through the model onto the buffer grid wherever ConfMap is non-zero.
    // Returns pImgWarpedI2 (null before Alloc); all zero when I2 or ConfMap do not fit it.
    IplImage* WarpImageI2(const IplImage* pImgI2, const IplImage* pImgConfMap, const CPixelMappingModel* pModel);

    // One Gauss-Newton step: returns the weighted error F and writes the new step
    // into pMatDeltaP; -1 for a null argument or inputs that do not fit the buffers.
    float ComputeStep(const CPixelMappingModel* pModel, const IplImage* pImgI1, const IplImage* pImgConfMap,
                      const CvMat* pMatPrevDeltaP, CvMat* pMatDeltaP);

    static StopCriterion IsInnerLoopReady(const CvMat* pMatPrevDeltaP, const CvMat* pMatDeltaP, float fEps);

    // One complete registration starting from the model's current warp. True when
    // the convergence monitor ended it; *pnIters receives the last outer index.
    bool Register(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                  CPixelMappingModel* pModel, float fEps, int* pnIters, float fInnerEps, int nMaxInnerIters);

    // Consecutive outer iterations without a lower error that end a registration.
    static const int kMaxNoImprovement = 5;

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
    // The three groups of buffers that Alloc keeps or rebuilds as a whole.
    void ReleaseImageGroup();
    void ReleaseSteepestDescentGroup();
    void ReleaseMatrixGroup();

    // An 8-bit single-channel image of the buffers' size.
    bool FitsBuffers(const IplImage* pImg) const;
    bool FitsParamCount(int nParams) const;

    // Precompute's steepest-descent images and their packed copy; returns the number of
    // weighted pixels done before a failing Jacobian, all of them on success.
    int ComputeSteepestDescent(const IplImage* pImgConfMap, const CPixelMappingModel* pModel, CvMat* pMatJacobian);
    // dp = dp_prev - H^-1 * 2b, from the undoubled b in pMatB.
    void SolveStep(const CvMat* pMatPrevDeltaP, CvMat* pMatDeltaP);
    // Register's outer iterations over the packed pixels.
    bool Iterate(CPixelMappingModel* pModel, float fEps, int* pnIters, float fInnerEps, int nMaxInnerIters);
    float ComputeWeightedStep(const CPixelMappingModel* pModel);

    std::unique_ptr<CWeightedPixels> pWeightedPixels;
    std::unique_ptr<CPaddedImage> pPaddedI2;
};
