#pragma once

// Shared helpers of the core's unit tests: owners for OpenCV images and matrices,
// small image builders, a guarded image that faults on any read outside it, and
// a configurable spy model.

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include "regcore/PixelMappingModel.h"

// Releases its image on scope exit; converts to the raw pointer for the core's calls.
class CImageHolder
{
public:
    explicit CImageHolder(IplImage* pImgOwned = NULL) : pImg(pImgOwned) {}
    ~CImageHolder() { cvReleaseImage(&pImg); }
    CImageHolder(const CImageHolder&) = delete;
    CImageHolder& operator=(const CImageHolder&) = delete;

    operator IplImage*() const { return pImg; }
    IplImage* operator->() const { return pImg; }

private:
    IplImage* pImg;
};

// Releases its matrix on scope exit.
class CMatHolder
{
public:
    explicit CMatHolder(CvMat* pMatOwned = NULL) : pMat(pMatOwned) {}
    ~CMatHolder() { cvReleaseMat(&pMat); }
    CMatHolder(const CMatHolder&) = delete;
    CMatHolder& operator=(const CMatHolder&) = delete;

    operator CvMat*() const { return pMat; }
    CvMat* operator->() const { return pMat; }

private:
    CvMat* pMat;
};

// An 8-bit single-channel image without row padding whose data ends right at an
// inaccessible page: any access past its last byte faults, which turns a silent
// out-of-bounds read into a crashed test. The bytes just before the data hold 250,
// so that a read before the first pixel shows as a wrong value instead.
class CGuardedImage
{
public:
    CGuardedImage(int nWidth, int nHeight, unsigned char uValue);
    ~CGuardedImage();
    CGuardedImage(const CGuardedImage&) = delete;
    CGuardedImage& operator=(const CGuardedImage&) = delete;

    operator IplImage*() const { return pImg; }
    IplImage* operator->() const { return pImg; }

private:
    IplImage* pImg;
    void* pMapping;
    size_t nMappingBytes;
};

// "x equal to the width" -> "XEqualToTheWidth": GoogleTest names may hold only letters,
// digits and underscores.
std::string CamelCase(const char* szText);

// Names each case of a parameterised test after its szName.
struct CCaseName
{
    template <class TCase>
    std::string operator()(const testing::TestParamInfo<TCase>& info) const
    {
        return CamelCase(info.param.szName);
    }
};

inline unsigned char& Pixel8U(IplImage* pImg, int x, int y)
{
    return CV_IMAGE_ELEM(pImg, unsigned char, y, x);
}

inline float& Pixel32F(IplImage* pImg, int x, int y)
{
    return CV_IMAGE_ELEM(pImg, float, y, x);
}

inline float& Elem(CvMat* pMat, int nRow, int nCol)
{
    return CV_MAT_ELEM(*pMat, float, nRow, nCol);
}

// Exact comparison of the bytes: a float that differs in any bit, the sign of a zero
// included, fails.
inline bool SameBits(float fA, float fB)
{
    return std::memcmp(&fA, &fB, sizeof(float)) == 0;
}

inline bool SameBits(double dA, double dB)
{
    return std::memcmp(&dA, &dB, sizeof(double)) == 0;
}

// True when every element of the matrix equals fValue exactly.
inline bool AllElementsEqual(CvMat* pMat, float fValue)
{
    for (int r = 0; r < pMat->rows; r++)
        for (int c = 0; c < pMat->cols; c++)
            if (Elem(pMat, r, c) != fValue)
                return false;
    return true;
}

// True when every pixel of the 8-bit image is 0.
inline bool AllZero(IplImage* pImg)
{
    for (int y = 0; y < pImg->height; y++)
        for (int x = 0; x < pImg->width; x++)
            if (Pixel8U(pImg, x, y) != 0)
                return false;
    return true;
}

// 8-bit single-channel image filled with one value.
IplImage* CreateGray(int nWidth, int nHeight, unsigned char uValue);

// 8-bit image of uniformly distributed values from uLow to uHigh, from a fixed seed.
IplImage* CreateRandomGray(int nWidth, int nHeight, unsigned char uLow, unsigned char uHigh, int nSeed);

// Smooth 8-bit texture of a few long-wave sines, so that Gauss-Newton converges from
// displacements of several pixels.
IplImage* CreateTexturedScene(int nWidth, int nHeight);

// Noise from a fixed seed blurred to blobs of a few pixels and stretched to 0..255:
// corners everywhere, for feature detectors.
IplImage* CreateFeaturePicture(int nWidth, int nHeight);

// 8-bit map holding uValue inside rect and 0 elsewhere.
IplImage* CreateConfMap(int nWidth, int nHeight, CvRect rect, unsigned char uValue);

// Column vector (n x 1, CV_32FC1) with the given elements.
CvMat* CreateVector(std::initializer_list<float> values);

// Matrix of rows x cols CV_32FC1 with every element set to fValue.
CvMat* CreateFilledMat(int nRows, int nCols, float fValue);

// A model whose behaviour the test chooses: any parameter count, a fixed shift or a
// fixed destination for MapPixel, and failures on request. Counts the calls the
// aligner makes, so that tests can tell which operations reached the model.
class CSpyModel : public CPixelMappingModel
{
public:
    explicit CSpyModel(int nParamCount = 3);

    int GetParamCount() const override;
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override;
    bool Reset() override;
    bool Update(const CvMat* pMatDeltaP) override;
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override;

    // MapPixel gives ptSrc + (fOffsX, fOffsY), or ptFixedDst when bFixedDst is set.
    void MapToFixed(float fX, float fY);

    int nParams;
    float fOffsX;
    float fOffsY;
    bool bFixedDst;
    CvPoint2D32f ptFixedDst;
    bool bMapSucceeds;
    bool bJacobianSucceeds;

    mutable int nMapPixelCalls;
    mutable int nGetJacobianCalls;
    int nUpdateCalls;
};

// A textured I1 of nWidth x nHeight, and I2 showing it rotated by fAngleDeg about the
// centre and shifted by (fShiftX, fShiftY), with ConfMap 255 on rect: the true matrix
// maps I1 positions to the I2 positions of the same content.
class CRotatedScene
{
public:
    CRotatedScene(float fAngleDeg = 3, float fShiftX = 4, float fShiftY = -2, int nWidth = 320, int nHeight = 240,
                  CvRect rect = cvRect(100, 50, 150, 150));

    CvRect rectConf;
    CImageHolder pImgI1;
    CImageHolder pImgI2;
    CImageHolder pImgConfMap;
    CMatHolder pMatTrue;
};

// Brings one more ConfMap pixel into place with every Update, up to nMaxPlaced; the
// others are mapped onto I2's origin. The error thus falls in each outer iteration
// until the budget is spent and stays flat after it. The Jacobian is the rigid
// model's, so that Precompute succeeds; the steps themselves are ignored.
class CPixelByPixelModel : public CPixelMappingModel
{
public:
    CPixelByPixelModel(CvRect rectPlaced, int nMaxPlacedPixels);

    int GetParamCount() const override { return 3; }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override;
    bool Reset() override { return true; }
    bool Update(const CvMat*) override;
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override;

    CvRect rect;
    int nMaxPlaced;
    int nUpdateCalls = 0;
};

// Compares the model's GetJacobian at pt with central differences of MapPixel after
// Update with +-fH along each parameter, starting from Reset every time: the Jacobian
// of the step warp at the zero step, which Update inverts (x' = x - J * dp to first
// order), within dRelTolerance * (1 + |J|) per element. Leaves the model reset.
testing::AssertionResult JacobianMatchesUpdates(CPixelMappingModel& model, CvPoint2D32f pt, float fH,
                                                double dRelTolerance);

// Tiny fixture with a hand-computable Hessian. I1(x, y) = x + y^2 on 8 x 6 pixels: away
// from the border the scaled Sobel gives gx = 1 and gy = 2y exactly, so the 3-DOF
// steepest-descent row at (x, y) is (-y * gx + x * gy, gx, gy) = (y(2x - 1), 1, 2y).
// ConfMap weights three interior pixels whose rows are linearly independent.
namespace ThreePixelFixture
{
const int kWidth = 8;
const int kHeight = 6;

struct SPixel
{
    int x;
    int y;
    unsigned char uWeight;
};

// SD rows: (2,1) -> (3, 1, 2), (3,2) -> (10, 1, 4), (2,3) -> (9, 1, 6).
const SPixel kPixels[3] = {{2, 1, 1}, {3, 2, 2}, {2, 3, 1}};

IplImage* CreateI1();
IplImage* CreateConfMap();
}
