// Precompute's passes over the weighted pixels, the fast twin of its per-pixel loop:
// packing, steepest-descent values, Hessian sums and the steepest-descent images.
#include <cmath>

#include "ImageAlignerPacked.h"
#include "PhaseTimer.h"

#if defined(__AVX__)
#include <immintrin.h>
#endif

namespace
{
// The pixels where ConfMap is non-zero with their positions, weights and I1 values, in
// the packed order: the area's columns from left to right, each from top to bottom.
// gradients(k, x, y, fW, fGx, fGy) takes each pixel's gradients.
template <class TGradients>
void PackWeightedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                        const IplImage* pImgGradY, CWeightedPixels& pixels, TGradients& gradients)
{
    // Raw pointers and the images' fields in locals, which the stores cannot be taken
    // to change.
    float* pX = pixels.vecX.data();
    float* pY = pixels.vecY.data();
    float* pWeight = pixels.vecW.data();
    int* pValueI1 = pixels.vecI1.data();
    const int nConfMapStep = pImgConfMap->widthStep;
    const int nI1Step = pImgI1->widthStep;
    const int nGxStep = pImgGradX->widthStep;
    const int nGyStep = pImgGradY->widthStep;
    const CvRect rect = pixels.rectArea;
    int k = 0;
    for (int x = rect.x; x < rect.x + rect.width; x++)
    {
        const float fX = (float)x;
        // The column's pixels, walked down from the area's top row.
        const char* pConfMap = pImgConfMap->imageData + (size_t)rect.y * nConfMapStep + x;
        const char* pI1 = pImgI1->imageData + (size_t)rect.y * nI1Step + x;
        const char* pGx = pImgGradX->imageData + (size_t)rect.y * nGxStep + x * sizeof(float);
        const char* pGy = pImgGradY->imageData + (size_t)rect.y * nGyStep + x * sizeof(float);
        for (int y = rect.y; y < rect.y + rect.height;
             y++, pConfMap += nConfMapStep, pI1 += nI1Step, pGx += nGxStep, pGy += nGyStep)
        {
            const unsigned char uW = *(const unsigned char*)pConfMap;
            if (uW == 0)
                continue;
            const float fY = (float)y;
            const float fW = uW;
            pX[k] = fX;
            pY[k] = fY;
            pWeight[k] = fW;
            pValueI1[k] = *(const unsigned char*)pI1;
            gradients(k, x, y, fW, *(const float*)pGx, *(const float*)pGy);
            k++;
        }
    }
}

// The gradients into the packed arrays, for FillSteepestDescent.
struct CGradientStore
{
    explicit CGradientStore(CWeightedPixels& pixels) : pGx(pixels.vecGx.data()), pGy(pixels.vecGy.data()) {}
    void operator()(int k, int, int, float, float fGx, float fGy)
    {
        pGx[k] = fGx;
        pGy[k] = fGy;
    }

    float* pGx;
    float* pGy;
};

// The built-in rigid model's share of the packing pass: the steepest-descent values from
// the rows (-y, 1, 0) and (x, 0, 1) of its GetJacobian, in the double expression of
// FillSteepestDescent with those entries and its operand order (0 * g stays in, for its
// sign and for an infinite g); the Hessian's six sums, updated in the packed order as
// AccumulateHessian updates them; the values into the images. One pass instead of four,
// which reads each value once.
class CRigidPixelSums
{
public:
    CRigidPixelSums(CWeightedPixels& pixels, std::vector<IplImage*>& vecSDImages)
        : pX(pixels.vecX.data()), pY(pixels.vecY.data()), pW(pixels.vecW.data()), pGx(pixels.vecGx.data()),
          pGy(pixels.vecGy.data()), pSD0(pixels.SD(0)), pSD1(pixels.SD(1)), pSD2(pixels.SD(2)),
          pImage0(vecSDImages[0]->imageData), pImage1(vecSDImages[1]->imageData),
          pImage2(vecSDImages[2]->imageData), nStep(vecSDImages[0]->widthStep)
    {
    }

    void operator()(int k, int x, int y, float fW, float fGx, float fGy)
    {
        const size_t nOffset = (size_t)y * nStep + (size_t)x * sizeof(float);
#if defined(__AVX__)
        (void)fW;
        pGx[k] = fGx;
        pGy[k] = fGy;
        anOffsets[(unsigned)k % kRing] = nOffset;
        // The group kLag groups back, whose packed values are out of the store buffer
        // by now, so that its wide loads do not wait for them.
        if (k - nNext == kRing - 1)
        {
            AddGroup(nNext, kLanes);
            nNext += kLanes;
        }
#else
        Add(k, nOffset, (float)x, (float)y, fW, fGx, fGy);
#endif
    }

    // After the packing: the pixels still waiting for their sums.
    void Finish(int nCount)
    {
#if defined(__AVX__)
        for (; nNext < nCount; nNext += kLanes)
            AddGroup(nNext, nCount - nNext < kLanes ? nCount - nNext : kLanes);
#else
        (void)nCount;
#endif
    }

    void StoreHessian(CvMat* pMatHessian) const
    {
#if defined(__AVX__)
        const float fH00 = Low(vecH0011), fH11 = High(vecH0011);
        const float fH01 = Low(vecH0112), fH12 = High(vecH0112);
        const float fH02 = Low(vecH0222), fH22 = High(vecH0222);
#endif
        const float afH[3][3] = {{fH00, fH01, fH02}, {fH01, fH11, fH12}, {fH02, fH12, fH22}};
        for (int i = 0; i < 3; i++)
            for (int j = 0; j < 3; j++)
                CV_MAT_ELEM(*pMatHessian, float, i, j) = afH[i][j];
    }

private:
    void StoreImages(size_t nOffset, float fSD0, float fSD1, float fSD2)
    {
        *(float*)(pImage0 + nOffset) = fSD0;
        *(float*)(pImage1 + nOffset) = fSD1;
        *(float*)(pImage2 + nOffset) = fSD2;
    }

#if defined(__AVX__)
    static const int kLanes = 4;
    static const int kLag = 3;
    static const int kRing = kLanes * (kLag + 1);

    // Add for nLanes packed pixels from k0 on, one pixel to a lane: the same IEEE
    // operations with the same operands in the same order as Add, lane by lane, so the
    // same bits. Only the six rounded sums chain from pixel to pixel; the rest is done
    // for the group at once, in fewer instructions, and the next groups' work fills the
    // chains' latency. The sums go two to a vector, which asks only for AVX.
    void AddGroup(int k0, int nLanes)
    {
        const __m256d vecX = LoadLanes(pX, k0, nLanes);
        const __m256d vecY = LoadLanes(pY, k0, nLanes);
        const __m256d vecW = LoadLanes(pW, k0, nLanes);
        const __m256d vecGx = LoadLanes(pGx, k0, nLanes);
        const __m256d vecGy = LoadLanes(pGy, k0, nLanes);
        const __m256d vecOne = _mm256_set1_pd(1.0);
        const __m256d vecZero = _mm256_setzero_pd();
        // -y exactly: the float negation of Add, done on its exact double.
        const __m256d vecMinusY = _mm256_xor_pd(vecY, _mm256_set1_pd(-0.0));
        const __m128 vecSD0 =
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(vecMinusY, vecGx), _mm256_mul_pd(vecX, vecGy)));
        const __m128 vecSD1 =
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(vecOne, vecGx), _mm256_mul_pd(vecZero, vecGy)));
        const __m128 vecSD2 =
            _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(vecZero, vecGx), _mm256_mul_pd(vecOne, vecGy)));
        alignas(16) float afSD[3][kLanes];
        _mm_store_ps(afSD[0], vecSD0);
        _mm_store_ps(afSD[1], vecSD1);
        _mm_store_ps(afSD[2], vecSD2);
        // SD_i * w is exact in double, the terms one rounding each, as in Add.
        const __m256d vecSDValues0 = _mm256_cvtps_pd(vecSD0);
        const __m256d vecSDValues1 = _mm256_cvtps_pd(vecSD1);
        const __m256d vecSDValues2 = _mm256_cvtps_pd(vecSD2);
        const __m256d vecWSD0 = _mm256_mul_pd(vecSDValues0, vecW);
        const __m256d vecWSD1 = _mm256_mul_pd(vecSDValues1, vecW);
        const __m256d vecWSD2 = _mm256_mul_pd(vecSDValues2, vecW);
        // Lanes (0,0) and (1,1), (0,1) and (1,2), (0,2) and (2,2) of pixels 0 and 2 in the
        // low, of pixels 1 and 3 in the high half.
        CTermPairs pairs0(_mm256_mul_pd(vecWSD0, vecSDValues0), _mm256_mul_pd(vecWSD1, vecSDValues1));
        CTermPairs pairs1(_mm256_mul_pd(vecWSD0, vecSDValues1), _mm256_mul_pd(vecWSD1, vecSDValues2));
        CTermPairs pairs2(_mm256_mul_pd(vecWSD0, vecSDValues2), _mm256_mul_pd(vecWSD2, vecSDValues2));
        for (int nLane = 0; nLane < nLanes; nLane++)
        {
            vecH0011 = Rounded(_mm_add_pd(vecH0011, pairs0.Pixel(nLane)));
            vecH0112 = Rounded(_mm_add_pd(vecH0112, pairs1.Pixel(nLane)));
            vecH0222 = Rounded(_mm_add_pd(vecH0222, pairs2.Pixel(nLane)));
        }
        if (nLanes == kLanes)
        {
            _mm_storeu_ps(pSD0 + k0, vecSD0);
            _mm_storeu_ps(pSD1 + k0, vecSD1);
            _mm_storeu_ps(pSD2 + k0, vecSD2);
        }
        for (int nLane = 0; nLane < nLanes; nLane++)
        {
            const int k = k0 + nLane;
            if (nLanes < kLanes)
            {
                pSD0[k] = afSD[0][nLane];
                pSD1[k] = afSD[1][nLane];
                pSD2[k] = afSD[2][nLane];
            }
            StoreImages(anOffsets[(unsigned)k % kRing], afSD[0][nLane], afSD[1][nLane], afSD[2][nLane]);
        }
    }

    // Two sums' terms for four pixels, interleaved so that each pixel's pair is a half.
    struct CTermPairs
    {
        CTermPairs(__m256d vecA, __m256d vecB)
            : vecEven(_mm256_unpacklo_pd(vecA, vecB)), vecOdd(_mm256_unpackhi_pd(vecA, vecB))
        {
        }
        __m128d Pixel(int nLane) const
        {
            switch (nLane)
            {
            case 0:
                return _mm256_castpd256_pd128(vecEven);
            case 1:
                return _mm256_castpd256_pd128(vecOdd);
            case 2:
                return _mm256_extractf128_pd(vecEven, 1);
            default:
                return _mm256_extractf128_pd(vecOdd, 1);
            }
        }

        __m256d vecEven;
        __m256d vecOdd;
    };

    // The floats of [k0, k0 + nLanes) as doubles, 0 in the lanes beyond them, which are
    // neither stored nor summed.
    static __m256d LoadLanes(const float* p, int k0, int nLanes)
    {
        if (nLanes == kLanes)
            return _mm256_cvtps_pd(_mm_loadu_ps(p + k0));
        alignas(16) float af[kLanes] = {};
        for (int nLane = 0; nLane < nLanes; nLane++)
            af[nLane] = p[k0 + nLane];
        return _mm256_cvtps_pd(_mm_load_ps(af));
    }

    // Each lane rounded to float, held as a double.
    static __m128d Rounded(__m128d vecValues) { return _mm_cvtps_pd(_mm_cvtpd_ps(vecValues)); }
    static float Low(__m128d vecValues) { return (float)_mm_cvtsd_f64(vecValues); }
    static float High(__m128d vecValues) { return (float)_mm_cvtsd_f64(_mm_unpackhi_pd(vecValues, vecValues)); }
#else
    void Add(int k, size_t nOffset, float fX, float fY, float fW, float fGx, float fGy)
    {
        const double dOne = 1.0f;
        const double dZero = 0.0f;
        const double dGx = fGx;
        const double dGy = fGy;
        const float fSD0 = (float)((double)-fY * dGx + (double)fX * dGy);
        const float fSD1 = (float)(dOne * dGx + dZero * dGy);
        const float fSD2 = (float)(dZero * dGx + dOne * dGy);
        pSD0[k] = fSD0;
        pSD1[k] = fSD1;
        pSD2[k] = fSD2;
        StoreImages(nOffset, fSD0, fSD1, fSD2);
        // SD_i * w is exact in double; (i, j) and (j, i) share a sum, see AccumulateHessian.
        const double dSD0 = fSD0, dSD1 = fSD1, dSD2 = fSD2;
        const double dWSD0 = dSD0 * fW, dWSD1 = dSD1 * fW, dWSD2 = dSD2 * fW;
        fH00 = (float)(fH00 + dWSD0 * dSD0);
        fH01 = (float)(fH01 + dWSD0 * dSD1);
        fH11 = (float)(fH11 + dWSD1 * dSD1);
        fH02 = (float)(fH02 + dWSD0 * dSD2);
        fH12 = (float)(fH12 + dWSD1 * dSD2);
        fH22 = (float)(fH22 + dWSD2 * dSD2);
    }
#endif

    const float* pX;
    const float* pY;
    const float* pW;
    float* pGx;
    float* pGy;
    float* pSD0;
    float* pSD1;
    float* pSD2;
    char* pImage0;
    char* pImage1;
    char* pImage2;
    int nStep;
#if defined(__AVX__)
    // The images' offsets of the pixels from nNext on, which the packed arrays lack.
    size_t anOffsets[kRing] = {};
    // The first pixel not yet summed.
    int nNext = 0;
    // The six sums in pairs, (0,0) and (1,1), (0,1) and (1,2), (0,2) and (2,2): floats
    // held in double lanes.
    __m128d vecH0011 = _mm_setzero_pd();
    __m128d vecH0112 = _mm_setzero_pd();
    __m128d vecH0222 = _mm_setzero_pd();
#else
    float fH00 = 0, fH01 = 0, fH11 = 0, fH02 = 0, fH12 = 0, fH22 = 0;
#endif
};

// SD_i = J(0,i) * gx + J(1,i) * gy, evaluated in double and stored as float, into the
// packed arrays, for any model but the built-in one (whose values the packing pass
// makes), derived ones included, asked through its virtual GetJacobian. Returns the
// number of pixels done before a failing Jacobian.
int FillSteepestDescent(const CPixelMappingModel* pModel, CvMat* pMatJacobian, CWeightedPixels& pixels)
{
    const int nParams = pixels.nParams;
    const int nCount = pixels.Count();
    const float* pX = pixels.vecX.data();
    const float* pY = pixels.vecY.data();
    const float* pGx = pixels.vecGx.data();
    const float* pGy = pixels.vecGy.data();
    float* pSD = pixels.vecSD.data();
    for (int k = 0; k < nCount; k++)
    {
        if (!pModel->GetJacobian(pMatJacobian, cvPoint2D32f(pX[k], pY[k])))
            return k;
        for (int i = 0; i < nParams; i++)
        {
            pSD[(size_t)i * nCount + k] = (float)(CV_MAT_ELEM(*pMatJacobian, float, 0, i) * (double)pGx[k] +
                                                  CV_MAT_ELEM(*pMatJacobian, float, 1, i) * (double)pGy[k]);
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

// 1 where a finite value is not a multiple of 1/8, without a branch. 8 * |v| is exact (or
// infinite); from 2^23 on every float is an integer, and below it e + 2^23 is an integer
// in any rounding, equal to e exactly, so that e survives the trip iff it is one.
inline int IsOffEighths(float fValue)
{
    const float fEighths = std::fabs(fValue) * 8.0f;
    return (fEighths < 0x1p23f) & ((fEighths + 0x1p23f) - 0x1p23f != fEighths);
}

// What the fused first step and the zero-step shortcut ask of one steepest-descent
// image's values, counted without a branch, in lanes, so that the pass vectorizes.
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
}

// The sum of |SD_j| may be split into lanes: with finite multiples of 1/8 every partial
// sum below 2^50 is exact, whatever the order, and one that reaches 2^50 (far above the
// bound, 2^47 / 65025) can only grow, as adding a non-negative term never rounds below
// the partial sum, so the comparison with the bound comes out as for the sum in pixel
// order.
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

int PrecomputeWeightedPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgGradX,
                             const IplImage* pImgGradY, const CPixelMappingModel* pModel, int nParams,
                             CvMat* pMatJacobian, std::vector<IplImage*>& vecSDImages, CWeightedPixels& pixels,
                             CvMat* pMatHessian)
{
    REGCORE_TIME_PHASE(WeightedPixels);
    SizeWeightedPixels(pImgConfMap, nParams, pixels);
    if (AsRigidModel(pModel) != NULL)
    {
        CRigidPixelSums sums(pixels, vecSDImages);
        PackWeightedPixels(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels, sums);
        sums.Finish(pixels.Count());
        sums.StoreHessian(pMatHessian);
        CheckSteepestDescent(pixels, pixels.Count());
        return pixels.Count();
    }
    CGradientStore gradients(pixels);
    PackWeightedPixels(pImgI1, pImgConfMap, pImgGradX, pImgGradY, pixels, gradients);
    const int nDone = FillSteepestDescent(pModel, pMatJacobian, pixels);
    CheckSteepestDescent(pixels, nDone);
    if (pixels.nParams == CPixelMappingModel3DOF::kParamCount)
        AccumulateHessian<CPixelMappingModel3DOF::kParamCount>(pixels, nDone, pMatHessian);
    else
        AccumulateHessian<0>(pixels, nDone, pMatHessian);
    StoreSteepestDescent(pixels, nDone, vecSDImages);
    return nDone;
}
