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
    const CvRect& rect = pixels.rectArea;
    int k = 0;
    for (int x = rect.x; x < rect.x + rect.width; x++)
    {
        for (int y = rect.y; y < rect.y + rect.height; y++)
        {
            const unsigned char uW = Row8U(pImgConfMap, y)[x];
            if (uW == 0)
                continue;
            pX[k] = (float)x;
            pY[k] = (float)y;
            pWeight[k] = uW;
            pValueI1[k] = Row8U(pImgI1, y)[x];
            pGx[k] = Row32F(pImgGradX, y)[x];
            pGy[k] = Row32F(pImgGradY, y)[x];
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

int FillSteepestDescent(const CPixelMappingModel* pModel, CvMat* pMatJacobian, CWeightedPixels& pixels)
{
    // The built-in model is called directly, so that its Jacobian inlines; any other
    // model, derived ones included, is asked through its virtual GetJacobian.
    if (const CPixelMappingModel3DOF* pRigid = AsRigidModel(pModel))
    {
        const int kRigidParams = CPixelMappingModel3DOF::kParamCount;
        return FillSteepestDescent<kRigidParams>(
            [pRigid](const CvPoint2D32f& pt, float* pfJacobian)
            {
                CvMat matJacobian = cvMat(2, kRigidParams, CV_32FC1, pfJacobian);
                return pRigid->CPixelMappingModel3DOF::GetJacobian(&matJacobian, pt);
            },
            pixels);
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

bool HasEighthSums(const CWeightedPixels& pixels)
{
    const int nCount = pixels.Count();
    if (nCount >= (1 << 23))
        return false;
    for (int j = 0; j < pixels.nParams; j++)
    {
        const float* pSD = pixels.SD(j);
        // Exact: a sum of multiples of 1/8 below 2^47 / 65025.
        double dSum = 0;
        for (int k = 0; k < nCount; k++)
        {
            const double dEighths = 8.0 * pSD[k];
            if (!std::isfinite(dEighths) || std::floor(dEighths) != dEighths)
                return false;
            dSum += std::fabs((double)pSD[k]);
        }
        if (dSum * 65025.0 >= 0x1p47)
            return false;
    }
    return true;
}

bool AllFinite(const std::vector<float>& vecValues)
{
    int nNonFinite = 0;
    for (float fValue : vecValues)
        nNonFinite += !std::isfinite(fValue);
    return nNonFinite == 0;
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
    pixels.bFiniteSD = AllFinite(pixels.vecSD);
    pixels.bEighthSums = nDone == pixels.Count() && HasEighthSums(pixels);
    if (pixels.nParams == CPixelMappingModel3DOF::kParamCount)
        AccumulateHessian<CPixelMappingModel3DOF::kParamCount>(pixels, nDone, pMatHessian);
    else
        AccumulateHessian<0>(pixels, nDone, pMatHessian);
    StoreSteepestDescent(pixels, nDone, vecSDImages);
    return nDone;
}
