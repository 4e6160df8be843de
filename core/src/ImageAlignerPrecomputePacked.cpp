// Precompute's passes over the weighted pixels, the fast twin of its per-pixel loop:
// packing, steepest-descent values, Hessian sums and the steepest-descent images.
#include <cmath>

#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"

namespace
{
inline const float* Row32F(const IplImage* pImg, int y)
{
    return (const float*)(pImg->imageData + y * pImg->widthStep);
}

inline const unsigned char* Row8U(const IplImage* pImg, int y)
{
    return (const unsigned char*)(pImg->imageData + y * pImg->widthStep);
}

// The pixels where ConfMap is non-zero with their positions, weights, I1 values and
// gradients, in the packed order: the area's columns from left to right, each from top
// to bottom.
void PackWeightedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                        const IplImage* pImgGradY, CWeightedPixels& pixels)
{
    // Raw pointers, so that the stores cannot be taken to change the vectors' fields.
    float* pX = pixels.vecX.data();
    float* pY = pixels.vecY.data();
    float* pWeight = pixels.vecW.data();
    int* pValueI1 = pixels.vecI1.data();
    float* pGx = pixels.vecGx.data();
    float* pGy = pixels.vecGy.data();
    // The images' fields in locals, which the int stores cannot be taken to change.
    const char* pConfMapData = pImgConfMap->imageData;
    const char* pI1Data = pImgI1->imageData;
    const char* pGxData = pImgGradX->imageData;
    const char* pGyData = pImgGradY->imageData;
    const int nConfMapStep = pImgConfMap->widthStep;
    const int nI1Step = pImgI1->widthStep;
    const int nGxStep = pImgGradX->widthStep;
    const int nGyStep = pImgGradY->widthStep;
    const CvRect rect = pixels.rectArea;
    int k = 0;
    for (int x = rect.x; x < rect.x + rect.width; x++)
    {
        const float fX = (float)x;
        for (int y = rect.y; y < rect.y + rect.height; y++)
        {
            const unsigned char uW = ((const unsigned char*)pConfMapData + (size_t)y * nConfMapStep)[x];
            if (uW == 0)
                continue;
            pX[k] = fX;
            pY[k] = (float)y;
            pWeight[k] = uW;
            pValueI1[k] = ((const unsigned char*)pI1Data + (size_t)y * nI1Step)[x];
            pGx[k] = ((const float*)(pGxData + (size_t)y * nGxStep))[x];
            pGy[k] = ((const float*)(pGyData + (size_t)y * nGyStep))[x];
            k++;
        }
    }
}

// SD_i = J(0,i) * gx + J(1,i) * gy, evaluated in double and stored as float, into the
// packed arrays, for a parameter count N, 0 when it is only known at run time.
// TJacobian(pt, pfJacobian) fills the 2 x n row-major pfJacobian as the model's
// GetJacobian fills its matrix; with N known it is a local array that the compiler
// keeps in registers. Returns the number of pixels done before a failing Jacobian.
template <int N, class TJacobian>
int FillSteepestDescent(const TJacobian& jacobian, CWeightedPixels& pixels)
{
    const int nParams = N > 0 ? N : pixels.nParams;
    const int nCount = pixels.Count();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const float* pGx = pixels.vecGx.data();
    const float* pGy = pixels.vecGy.data();
    float* pSD = pixels.vecSD.data();
    std::vector<float> vecScratch(N > 0 ? 0 : 2 * nParams);
    for (int k = 0; k < nCount; k++)
    {
        float afLocal[N > 0 ? 2 * N : 1];
        float* pfJacobian = N > 0 ? afLocal : vecScratch.data();
        if (!jacobian(cvPoint2D32f(pX[k], pY[k]), pfJacobian))
            return k;
        for (int i = 0; i < nParams; i++)
        {
            pSD[(size_t)i * nCount + k] =
                (float)(pfJacobian[i] * (double)pGx[k] + pfJacobian[nParams + i] * (double)pGy[k]);
        }
    }
    return nCount;
}

// The steepest-descent values of the first nDone pixels into the images, in the packed
// order, so that the reads run along the packed arrays.
void StoreSteepestDescent(const CWeightedPixels& pixels, int nDone, std::vector<IplImage*>& vecSDImages)
{
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    for (int i = 0; i < pixels.nParams; i++)
    {
        char* pImage = vecSDImages[i]->imageData;
        const int nStep = vecSDImages[i]->widthStep;
        const float* pSD = pixels.SD(i);
        for (int k = 0; k < nDone; k++)
            ((float*)(pImage + (int)pY[k] * nStep))[(int)pX[k]] = pSD[k];
    }
}

// H(i,j) = H(i,j) + (SD_i * w) * SD_j over the first nDone pixels, for a parameter
// count N, 0 when it is only known at run time. SD_i * w is exact in double (a float
// times a byte), so each term is one rounding of w * SD_i * SD_j and equal for (i,j)
// and (j,i), and so is each sum: one triangle is summed and mirrored.
template <int N>
void AccumulateHessian(CWeightedPixels& pixels, int nDone, CvMat* pMatHessian)
{
    const int nParams = N > 0 ? N : pixels.nParams;
    const int nCount = pixels.Count();
    const float* pSD = pixels.vecSD.data();
    const float* pW = pixels.vecW.data();
    CAccumulators<N * N> h(pixels.vecSums, nParams * nParams);
    for (int k = 0; k < nDone; k++)
    {
        for (int j = 0; j < nParams; j++)
        {
            for (int i = 0; i <= j; i++)
            {
                float& fH = h[i * nParams + j];
                fH = (float)(fH + ((double)pSD[(size_t)i * nCount + k] * pW[k]) * pSD[(size_t)j * nCount + k]);
            }
        }
    }
    for (int j = 0; j < nParams; j++)
    {
        for (int i = 0; i <= j; i++)
        {
            CV_MAT_ELEM(*pMatHessian, float, i, j) = h[i * nParams + j];
            CV_MAT_ELEM(*pMatHessian, float, j, i) = h[i * nParams + j];
        }
    }
}

// The same sums for three parameters in six named chains, and the values stored into
// the images on the way: the chains bound the pass by their latency, which leaves the
// stores' throughput free.
void AccumulateRigidHessian(const CWeightedPixels& pixels, int nDone, std::vector<IplImage*>& vecSDImages,
                            CvMat* pMatHessian)
{
    const float* pSD0 = pixels.SD(0);
    const float* pSD1 = pixels.SD(1);
    const float* pSD2 = pixels.SD(2);
    const float* pW = pixels.vecW.data();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    char* pImage0 = vecSDImages[0]->imageData;
    char* pImage1 = vecSDImages[1]->imageData;
    char* pImage2 = vecSDImages[2]->imageData;
    const int nStep = vecSDImages[0]->widthStep;
    float fH00 = 0, fH01 = 0, fH11 = 0, fH02 = 0, fH12 = 0, fH22 = 0;
    for (int k = 0; k < nDone; k++)
    {
        const double dSD0 = pSD0[k];
        const double dSD1 = pSD1[k];
        const double dSD2 = pSD2[k];
        const double dWSD0 = dSD0 * pW[k];
        const double dWSD1 = dSD1 * pW[k];
        const double dWSD2 = dSD2 * pW[k];
        fH00 = (float)(fH00 + dWSD0 * dSD0);
        fH01 = (float)(fH01 + dWSD0 * dSD1);
        fH11 = (float)(fH11 + dWSD1 * dSD1);
        fH02 = (float)(fH02 + dWSD0 * dSD2);
        fH12 = (float)(fH12 + dWSD1 * dSD2);
        fH22 = (float)(fH22 + dWSD2 * dSD2);
        const size_t nOffset = (size_t)(int)pY[k] * nStep + (size_t)(int)pX[k] * sizeof(float);
        *(float*)(pImage0 + nOffset) = pSD0[k];
        *(float*)(pImage1 + nOffset) = pSD1[k];
        *(float*)(pImage2 + nOffset) = pSD2[k];
    }
    const float afH[3][3] = {{fH00, fH01, fH02}, {fH01, fH11, fH12}, {fH02, fH12, fH22}};
    for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++)
            CV_MAT_ELEM(*pMatHessian, float, i, j) = afH[i][j];
}

// FillSteepestDescent for the built-in rigid model, whose GetJacobian gives the rows
// (-y, 1, 0) and (x, 0, 1): the same double expressions with those entries, operands
// and order, so the same bits (0 * g stays in, for its sign and for an infinite g), in
// one pass that vectorizes. The arrays are distinct, which __restrict tells the compiler.
void FillRigidSteepestDescent(int nCount, const float* __restrict pX, const float* __restrict pY,
                              const float* __restrict pGx, const float* __restrict pGy, float* __restrict pSD0,
                              float* __restrict pSD1, float* __restrict pSD2)
{
    const double dOne = 1.0f;
    const double dZero = 0.0f;
    for (int k = 0; k < nCount; k++)
    {
        const double dGx = pGx[k];
        const double dGy = pGy[k];
        pSD0[k] = (float)((double)-pY[k] * dGx + (double)pX[k] * dGy);
        pSD1[k] = (float)(dOne * dGx + dZero * dGy);
        pSD2[k] = (float)(dZero * dGx + dOne * dGy);
    }
}

int FillSteepestDescent(const CPixelMappingModel* pModel, CvMat* pMatJacobian, CWeightedPixels& pixels)
{
    // The built-in model's Jacobian is written out; any other model, derived ones
    // included, is asked through its virtual GetJacobian.
    if (AsRigidModel(pModel) != NULL)
    {
        FillRigidSteepestDescent(pixels.Count(), pixels.vecX.data(), pixels.vecY.data(), pixels.vecGx.data(),
                                 pixels.vecGy.data(), pixels.SD(0), pixels.SD(1), pixels.SD(2));
        return pixels.Count();
    }
    return FillSteepestDescent<0>(
        [pModel, pMatJacobian](const CvPoint2D32f& pt, float* pfJacobian)
        {
            if (!pModel->GetJacobian(pMatJacobian, pt))
                return false;
            for (int r = 0; r < 2; r++)
            {
                for (int c = 0; c < pMatJacobian->cols; c++)
                    pfJacobian[r * pMatJacobian->cols + c] = CV_MAT_ELEM(*pMatJacobian, float, r, c);
            }
            return true;
        },
        pixels);
}

// What the fused first step and the zero-step shortcut ask of one steepest-descent
// image's values, counted in branch-free lanes that vectorize.
// 1 where a finite value is not a multiple of 1/8, without a branch. 8 * |v| is exact (or
// infinite); from 2^23 on every float is an integer, and below it e + 2^23 is an integer
// in any rounding, equal to e exactly, so that e survives the trip iff it is one.
inline int IsOffEighths(float fValue)
{
    const float fEighths = std::fabs(fValue) * 8.0f;
    return (fEighths < 0x1p23f) & ((fEighths + 0x1p23f) - 0x1p23f != fEighths);
}

struct CValueChecks
{
    int nNonFinite = 0;
    int nOffEighths = 0;
    double dAbsSum = 0;
};

CValueChecks CheckValues(const float* pValues, int nCount)
{
    const int kLanes = 8;
    int nNonFinite = 0;
    int nOffEighths = 0;
    double adAbsSum[kLanes] = {};
    int k = 0;
    for (; k + kLanes <= nCount; k += kLanes)
    {
        for (int nLane = 0; nLane < kLanes; nLane++)
        {
            const float fValue = pValues[k + nLane];
            nNonFinite += !std::isfinite(fValue);
            nOffEighths += IsOffEighths(fValue);
            adAbsSum[nLane] += std::fabs((double)fValue);
        }
    }
    CValueChecks checks;
    for (; k < nCount; k++)
    {
        nNonFinite += !std::isfinite(pValues[k]);
        nOffEighths += IsOffEighths(pValues[k]);
        checks.dAbsSum += std::fabs((double)pValues[k]);
    }
    for (int nLane = 0; nLane < kLanes; nLane++)
        checks.dAbsSum += adAbsSum[nLane];
    checks.nNonFinite = nNonFinite;
    checks.nOffEighths = nOffEighths;
    return checks;
}

// bFiniteSD, and bEighthSums when all nDone pixels have their values. The sum of |SD_j|
// may be split into lanes: with finite multiples of 1/8 every partial sum below 2^50 is
// exact, whatever the order, and one that reaches 2^50 (far above the bound, 2^47 / 65025)
// can only grow, as adding a non-negative term never rounds below the partial sum, so
// the comparison with the bound comes out as for the sum in pixel order.
void CheckSteepestDescent(CWeightedPixels& pixels, int nDone)
{
    const int nCount = pixels.Count();
    bool bFinite = true;
    bool bEighths = nDone == nCount && nCount < (1 << 23);
    for (int j = 0; j < pixels.nParams; j++)
    {
        const CValueChecks checks = CheckValues(pixels.SD(j), nCount);
        bFinite = bFinite && checks.nNonFinite == 0;
        bEighths = bEighths && checks.nNonFinite == 0 && checks.nOffEighths == 0 && checks.dAbsSum * 65025.0 < 0x1p47;
    }
    pixels.bFiniteSD = bFinite;
    pixels.bEighthSums = bEighths;
}
}

int PrecomputeWeightedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                             const IplImage* pImgGradY, const CPixelMappingModel* pModel, int nParams,
                             CvMat* pMatJacobian, std::vector<IplImage*>& vecSDImages, CWeightedPixels& pixels,
                             CvMat* pMatHessian)
{
    REGCORE_TIME_PHASE(WeightedPixels);
    SizeWeightedPixels(pImgConfMap, nParams, pixels);
    PackWeightedPixels(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels);
    const int nDone = FillSteepestDescent(pModel, pMatJacobian, pixels);
    CheckSteepestDescent(pixels, nDone);
    if (pixels.nParams == CPixelMappingModel3DOF::kParamCount)
    {
        AccumulateRigidHessian(pixels, nDone, vecSDImages, pMatHessian);
        return nDone;
    }
    AccumulateHessian<0>(pixels, nDone, pMatHessian);
    StoreSteepestDescent(pixels, nDone, vecSDImages);
    return nDone;
}
