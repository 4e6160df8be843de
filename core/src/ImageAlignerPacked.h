#pragma once

// The packed fast path of Precompute and Register, twin of the plain operations:
// ImageAlignerWarpPacked.cpp does over packed arrays what WarpImageI2 does over the
// images (ImageAlignerWarp.cpp), ImageAlignerStepPacked.cpp what ComputeStep's pixel loop
// does (ImageAlignerStep.cpp), and ImageAlignerPrecomputePacked.cpp what Precompute's
// per-pixel loop would do; ImageAlignerPacked.cpp holds the working set itself.
//
// The invariant that ties the twins: every value the fast path computes for a pixel is
// the one that the plain operation computes for it, from the same expressions with the
// same roundings, and every ordered sum adds the same terms in the same pixel order
// (x outer, y inner). Where a pass is written differently, a line there says why it
// keeps the bits. The equivalence tests hold Register to the plain operations, and
// Precompute to the plain per-pixel loop, bit for bit.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <opencv2/core/core_c.h>

#include "regcore/PixelMappingModel.h"
#include "regcore/PixelMappingModel3DOF.h"

// An allocator whose resize leaves new elements of the packed arrays unset, so that the
// face's SizeWeightedPixels need not touch a grown array's fresh memory on the calling
// thread; std::allocator's resize zeroes it there.
template <class T>
struct CUnsetAllocator : std::allocator<T>
{
    template <class U>
    struct rebind
    {
        using other = CUnsetAllocator<U>;
    };
    CUnsetAllocator() = default;
    template <class U>
    CUnsetAllocator(const CUnsetAllocator<U>&) noexcept
    {
    }
    template <class U>
    void construct(U* p) noexcept
    {
        ::new ((void*)p) U;
    }
    template <class U, class... TArgs>
    void construct(U* p, TArgs&&... args)
    {
        ::new ((void*)p) U(std::forward<TArgs>(args)...);
    }
};

template <class T>
class CPixelArray : public std::vector<T, CUnsetAllocator<T>>
{
public:
    using std::vector<T, CUnsetAllocator<T>>::vector;
    // The elements of a plain vector, as the tests fill the arrays.
    CPixelArray& operator=(const std::vector<T>& vec)
    {
        this->assign(vec.begin(), vec.end());
        return *this;
    }
};

// Register's private working set (see CImageAligner): the pixels of non-zero weight,
// packed as parallel arrays in the order of every pixel loop, so that the loops of a
// registration read memory contiguously, never visit a pixel of weight 0, and split
// into simple passes that the compiler can vectorize. Precompute fills the pixels;
// every outer iteration refills the warp's arrays and vecD. The arrays keep their
// capacity, so registrations of one size allocate nothing after the first.
struct CWeightedPixels
{
    int Count() const { return (int)vecW.size(); }

    int nParams = 0;
    // A built-in matrix model's: the Hessian's and the step's sums run in the lanes of
    // PixelLanes.h.
    bool bLanedSums = false;
    // Bit j: SD_j is one of I1's gradients to the bit (the built-in translation's two, the
    // built-in rigid model's SD_1 and SD_2).
    uint32_t nGradientPlanes = 0;
    // The face's aligners run the passes over fixed blocks (PixelBlocks.h) on at most
    // nThreads threads (0: all cores); the classic and the options call's in pixel order.
    bool bBlocked = false;
    int nThreads = 1;
    // The blocks' own sums, and the AVX-512 warp's tables of vecRowProducts, a row per block.
    std::vector<float> vecBlockSums;
    std::vector<double> vecBlockRowProducts;
    // The smallest rectangle that holds every weighted pixel.
    CvRect rectArea = {0, 0, 0, 0};
    // The pixel's column and row, as the model receives them.
    CPixelArray<float> vecX;
    CPixelArray<float> vecY;
    // The raw ConfMap value and I1's, bytes as in the images: every reader converts them
    // to the float or int it computes with, exactly, so a byte costs no bit.
    CPixelArray<unsigned char> vecW;
    CPixelArray<unsigned char> vecI1;
    // I1's gradients, read by Precompute alone (see SizeLoopArrays); empty for the
    // built-in rigid model.
    CPixelArray<float> vecGx;
    CPixelArray<float> vecGy;
    // SD_j of pixel k at [j * Count() + k].
    CPixelArray<float> vecSD;
    const float* SD(int j) const { return vecSD.data() + (size_t)j * vecW.size(); }
    float* SD(int j) { return vecSD.data() + (size_t)j * vecW.size(); }
    // No steepest-descent value is infinite or NaN.
    bool bFiniteSD = true;
    // Every steepest-descent value times its image's grid scale is a finite multiple of
    // 1/8, fewer than 2^23 pixels, and for each j the sum over the pixels of
    // |SD_j| * scale_j * 255 * 255 below 2^47: the first step of an outer iteration may
    // then sum with fused multiply-adds (see StepPasses.h).
    bool bEighthSums = false;
    // All of that but the bound, which the images of nUnboundedPlanes (bit j for SD_j, 32
    // parameters at most) miss: a step may then bound its own terms' sums instead (see
    // StepSumsInLanes.h).
    bool bEighthGrid = false;
    uint32_t nUnboundedPlanes = 0;
    // The grid scale of each SD_j, a power of two: the matrix models' values of a
    // position's multiples are multiples of 1/(8 * L) or 1/(8 * L^2) where the rigid
    // model's are eighths. Empty: 1 for every j.
    std::vector<float> vecGridScale;

    // D = I1 - I2(W) for the current warp, as ComputeStep forms it from pImgWarpedI2.
    CPixelArray<float> vecD;
    // e = s + D of the current step.
    CPixelArray<float> vecE;
    // The AVX-512 warp's products of the rigid model's coefficients and the rows.
    std::vector<double> vecRowProducts;
    // Precompute's rows of vertical sums for the gradients.
    std::vector<int> vecGradientRows;
    // Scratch rows of the Hessian's and the step's sums, and the step's dp_prev.
    std::vector<float> vecSums;

    // What AssessWarp found for the current warp (see there). The step sums weigh each
    // pixel by vecStepW instead of vecW when bMasked; the first step sums with fused
    // multiply-adds only while vecD holds integers (bIntegerD).
    bool bMasked = false;
    bool bIntegerD = true;
    CPixelArray<unsigned char> vecStepW;
    // Whether the last WarpWeightedPixels filled vecStepW for its warp, as AssessWarp
    // would, and the weight inside that it found.
    bool bInsideMarked = false;
    int64_t nInsideWeight = 0;
    // ConfMap's weight over all the packed pixels, which AssessWarp sums once after each
    // packing; -1 until then.
    int64_t nTotalWeight = -1;
    // vecD before the photometric compensation, for StoreWarpedPixels.
    CPixelArray<float> vecRawD;
    double dOverlap = 0;
    double dGain = 1;
    double dBias = 0;
    const unsigned char* StepWeights() const { return bMasked ? vecStepW.data() : vecW.data(); }
};

// The built-in rigid model when pModel is exactly that class, not a derived one: its
// operations are then called directly, inlined. Null for every other model.
const CPixelMappingModel3DOF* AsRigidModel(const CPixelMappingModel* pModel);

// nSums float accumulators, starting at 0. For a count NSums known at compile time
// they live on the stack, where the compiler keeps them in registers; with NSums = 0
// they are the nSums floats at pScratch, zeroed.
template <int NSums>
class CAccumulators
{
public:
    CAccumulators(float*, int) {}
    float& operator[](int i) { return af[i]; }

private:
    float af[NSums] = {};
};

template <>
class CAccumulators<0>
{
public:
    CAccumulators(float* pScratch, int nSums) : p(pScratch)
    {
        for (int i = 0; i < nSums; i++)
            p[i] = 0;
    }
    float& operator[](int i) { return p[i]; }

private:
    float* p;
};

// I2 transposed, I2(x, y) at [x * nStride + y], with a zero column on the right and two
// zero rows below it. The weighted pixels are visited column by column and a rigid warp
// of a small angle maps a column of I1 onto nearly a column of I2, so that the
// neighbours of consecutive pixels lie side by side in this copy. Bilinear
// interpolation reads a missing neighbour as 0 without a test; its term, a non-negative
// weight times 0, is +0, the value the plain interpolation uses for a dropped term. The
// second row serves the positions that the warp rejects. Zeros after the last column
// keep the wide loads of the AVX-512 warp inside the copy.
struct CPaddedImage
{
    // An image that WarpImageI2 would not read gives no source: every pixel warps to 0
    // and the model is not asked.
    // The transpose runs on nThreads threads (PixelBlocks.h), its bytes the same.
    void Assign(const IplImage* pImg, bool bUsable, int nThreads = 1);

    bool bUsable = false;
    int nWidth = 0;
    int nHeight = 0;
    // The length of a stored column: nHeight and the two zero rows.
    int nStride = 0;
    std::vector<unsigned char> vecData;
};

// The smallest rectangle that holds every pixel where ConfMap is non-zero (rectArea).
CvRect FindWeightedRect(const IplImage* pImgConfMap);
// Finds the pixels where ConfMap is non-zero and sizes Precompute's arrays for them,
// vecGx and vecGy only with bGradients (the rigid pass keeps its gradients in vecSD): the
// elements that an array gains zeroed, or left unset for the face (bBlocked) and with
// bFilled, where the passes write every element before they read it (the walk and a
// built-in model's steepest-descent values; a Jacobian of another model may fail half way).
void SizePackedPixels(const IplImage* pImgConfMap, int nParams, bool bGradients, bool bFilled,
                      CWeightedPixels& pixels);
// The same with the gradients, and vecD and vecE, for a warp without a precomputation.
void SizeWeightedPixels(const IplImage* pImgConfMap, int nParams, CWeightedPixels& pixels);
// vecD and vecE for the loop, after Precompute, in the gradients' storage where
// Precompute made one (nothing reads the gradients again and the loop writes vecD and
// vecE before it reads them), so that the two never live at once; the gradients keep
// the old vecD's and vecE's for the next Precompute.
void SizeLoopArrays(CWeightedPixels& pixels);

// Precompute's pass over the weighted pixels: packs them, fills vecSD, sums the Hessian
// into pMatHessian and, with bStoreImages, stores the steepest-descent images (the packed
// path never reads them). pMatJacobian serves models other than the built-in one.
// Returns the number of pixels done before a failing Jacobian, all of them on success.
// With pixels.bBlocked, for the face's aligners, the walk reads transposed copies of the
// images and computes the gradients from the copy of I1 (ColumnWalk.h), in memory order,
// the same values in the same order and so the same bits; pImgGradX and pImgGradY are
// then not read.
int PrecomputeWeightedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                             const IplImage* pImgGradY, const CPixelMappingModel* pModel, int nParams,
                             CvMat* pMatJacobian, std::vector<IplImage*>& vecSDImages, CWeightedPixels& pixels,
                             CvMat* pMatHessian, bool bStoreImages);

// Precompute's last pass: bFiniteSD over all of vecSD, and bEighthSums when the first
// nDone pixels are all of them, on the grids of vecGridScale.
void CheckSteepestDescent(CWeightedPixels& pixels, int nDone);

// Fills vecD for the model's current warp: what WarpImageI2 followed by the difference
// of ComputeStep gives, with the model asked for the same pixels in the same order.
// With bMarkInside, where the warp maps the pixels a block at a time, it also fills
// vecStepW as AssessWarp would (bInsideMarked), so that the pass need not map them again.
void WarpWeightedPixels(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, CWeightedPixels& pixels,
                        bool bMarkInside = false);

// ConfMap's weights where the mapped position has all four neighbours in I2, 0 elsewhere,
// into pStepW; returns their sum.
int64_t MarkInsideBlock(const CPaddedImage& imgI2, int nCount, const float* pMappedX, const float* pMappedY,
                        const unsigned char* pW, unsigned char* pStepW);

// The options call's look at the warp of the last WarpWeightedPixels. A pixel is inside
// when its mapped position has all four neighbours in I2; with bBorder only those take
// part in the step, the others get step weight 0 (bMasked), and without it all do.
// Measures the weight of the pixels inside as a fraction of all (dOverlap). With
// bPhotometric, fits I2 ~ g * I1 + c over them, weighted by ConfMap, by matching the
// mean and the standard deviation (a regression would shrink g towards 0 while the
// images are misaligned) and replaces vecD of the pixels that take part by
// I1 - (I2(W) - c) / g, keeping the raw values in vecRawD.
void AssessWarp(const CPaddedImage& imgI2, const CPixelMappingModel* pModel, bool bBorder, bool bPhotometric,
                CWeightedPixels& pixels);

// The zero-mean normalised correlation of I1 and the warped I2 of the last AssessWarp,
// over the pixels inside and weighted by ConfMap; 0 when either is uniform there. The
// warped values are read from vecRawD after a photometric AssessWarp, from vecD otherwise.
double MeasureQuality(const CWeightedPixels& pixels, bool bPhotometric);

// Writes pImgWarpedI2 as WarpImageI2 leaves it for the warp of the last WarpWeightedPixels.
void StoreWarpedPixels(const CWeightedPixels& pixels, IplImage* pImgWarpedI2);

// Whether the weighted pixels fill their area: the packed order is then the area's
// columns one after the other, and an image takes a packed array by a transpose, in
// memory order, instead of a store down each column.
bool FillsArea(const CWeightedPixels& pixels);
// The area's packed values, of the element type nType (CV_32FC1 or CV_8UC1), into their
// places in pImg, for pixels that fill their area.
void TransposeIntoArea(const void* pPacked, int nType, const CvRect& rect, IplImage* pImg);
// The other way: the values of pImg in the area, into the packed order.
void TransposeFromArea(const IplImage* pImg, int nType, const CvRect& rect, void* pPacked);

// ComputeStep's pass over the pixels: returns F and writes the undoubled b into pMatB.
float AccumulateWeightedStep(CWeightedPixels& pixels, const CvMat* pMatPrevDeltaP, CvMat* pMatB);
