#include "TestImages.h"

#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include <vector>

#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>
#include <sys/mman.h>
#include <unistd.h>

CGuardedImage::CGuardedImage(int nWidth, int nHeight, unsigned char uValue)
    : pImg(NULL), pMapping(NULL), nMappingBytes(0)
{
    const size_t nPage = (size_t)sysconf(_SC_PAGESIZE);
    const size_t nDataBytes = (size_t)nWidth * (size_t)nHeight;
    // Rounded up to whole pages, because protection works per page. With 4096-byte pages, a 12 x 9
    // image has 108 bytes and takes 1 data page, so 3 pages are mapped and the pixels start at
    // offset 8192 - 108 = 8084.
    const size_t nDataPages = (nDataBytes + nPage - 1) / nPage;
    nMappingBytes = (nDataPages + 2) * nPage;
    pMapping = mmap(NULL, nMappingBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // mmap reports failure as MAP_FAILED, not as NULL.
    if (pMapping == MAP_FAILED)
        std::abort();
    unsigned char* pBase = (unsigned char*)pMapping;
    mprotect(pBase, nPage, PROT_NONE);
    mprotect(pBase + (nDataPages + 1) * nPage, nPage, PROT_NONE);

    // The data ends exactly where the trailing guard page begins.
    unsigned char* pData = pBase + (nDataPages + 1) * nPage - nDataBytes;
    // The fill covers the data pages in full, so it must come before the pixels are written; in
    // the other order it would overwrite them with 250.
    std::memset(pBase + nPage, 250, nDataPages * nPage);
    std::memset(pData, uValue, nDataBytes);
    pImg = cvCreateImageHeader(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1);
    // The step equals the width, so rows follow each other without padding and the last pixel is
    // the last byte before the guard page.
    cvSetData(pImg, pData, nWidth);
}

CGuardedImage::~CGuardedImage()
{
    // Frees the header only. The pixels belong to the mapping, which munmap gives back.
    cvReleaseImageHeader(&pImg);
    munmap(pMapping, nMappingBytes);
}

std::string CamelCase(const char* szText)
{
    std::string strName;
    bool bWordStart = true;
    for (const char* p = szText; *p != 0; p++)
    {
        // The character functions are undefined for negative values, which a plain char above 127
        // can have.
        const unsigned char u = (unsigned char)*p;
        if (!std::isalnum(u))
        {
            bWordStart = true;
            continue;
        }
        // Only the first character of a word changes; the rest keeps its case, so "x NaN" becomes
        // "XNaN".
        strName += bWordStart ? (char)std::toupper(u) : (char)u;
        bWordStart = false;
    }
    return strName;
}

IplImage* CreateGray(int nWidth, int nHeight, unsigned char uValue)
{
    IplImage* pImg = cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1);
    cvSet(pImg, cvScalarAll(uValue), NULL);
    return pImg;
}

IplImage* CreateRandomGray(int nWidth, int nHeight, unsigned char uLow, unsigned char uHigh, int nSeed)
{
    IplImage* pImg = cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1);
    CvRNG rng = cvRNG(nSeed);
    // The upper bound of the uniform distribution is exclusive.
    cvRandArr(&rng, pImg, CV_RAND_UNI, cvScalarAll(uLow), cvScalarAll(uHigh + 1.0));
    return pImg;
}

IplImage* CreateTexturedScene(int nWidth, int nHeight)
{
    IplImage* pImg = cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1);
    const double dTwoPi = 6.283185307179586;
    for (int y = 0; y < nHeight; y++)
    {
        for (int x = 0; x < nWidth; x++)
        {
            // Wavelengths of 50 to 110 pixels in several directions: structure in both
            // axes everywhere, and no repetition within a few pixels of displacement.
            const double dValue = 128.0 + 40.0 * std::sin(dTwoPi * (x / 71.0 + y / 113.0)) +
                                  40.0 * std::cos(dTwoPi * (x / 97.0 - y / 61.0) + 0.5) +
                                  30.0 * std::sin(dTwoPi * x / 53.0) * std::cos(dTwoPi * y / 89.0);
            // The amplitudes add up to 40 + 40 + 30 = 110, so values stay within 18 to 238 and fit
            // a byte without clamping.
            Pixel8U(pImg, x, y) = (unsigned char)std::lround(dValue);
        }
    }
    return pImg;
}

IplImage* CreateFeaturePicture(int nWidth, int nHeight)
{
    cv::Mat matNoise(nHeight, nWidth, CV_8UC1);
    cv::RNG rng(5);
    rng.fill(matNoise, cv::RNG::UNIFORM, 0, 256);
    // The empty size lets OpenCV derive the kernel from the sigma of 2.
    cv::GaussianBlur(matNoise, matNoise, cv::Size(0, 0), 2);
    IplImage* pImg = cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1);
    // A header over pImg's own pixels. Its size and type already match the output of normalize, so
    // the result is written into pImg instead of a new buffer.
    cv::Mat matPicture = cv::cvarrToMat(pImg);
    cv::normalize(matNoise, matPicture, 0, 255, cv::NORM_MINMAX);
    return pImg;
}

IplImage* CreateConfMap(int nWidth, int nHeight, CvRect rect, unsigned char uValue)
{
    IplImage* pImg = CreateGray(nWidth, nHeight, 0);
    cvSetImageROI(pImg, rect);
    cvSet(pImg, cvScalarAll(uValue), NULL);
    // cvSet fills only the region of interest. Left in place, the region would also restrict later
    // OpenCV calls on this image.
    cvResetImageROI(pImg);
    return pImg;
}

CvMat* CreateVector(std::initializer_list<float> values)
{
    CvMat* pMat = cvCreateMat((int)values.size(), 1, CV_32FC1);
    int i = 0;
    for (float fValue : values)
        Elem(pMat, i++, 0) = fValue;
    return pMat;
}

CvMat* CreateFilledMat(int nRows, int nCols, float fValue)
{
    CvMat* pMat = cvCreateMat(nRows, nCols, CV_32FC1);
    cvSet(pMat, cvScalarAll(fValue), NULL);
    return pMat;
}

CSpyModel::CSpyModel(int nParamCount)
    : nParams(nParamCount), fOffsX(0), fOffsY(0), bFixedDst(false), ptFixedDst(cvPoint2D32f(0, 0)),
      bMapSucceeds(true), bJacobianSucceeds(true), nMapPixelCalls(0), nGetJacobianCalls(0), nUpdateCalls(0)
{
}

int CSpyModel::GetParamCount() const
{
    return nParams;
}

bool CSpyModel::MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const
{
    // Counted before the failure check, so refused calls show up in the count too. A refused call
    // leaves ptDst untouched.
    nMapPixelCalls++;
    if (!bMapSucceeds)
        return false;
    ptDst = bFixedDst ? ptFixedDst : cvPoint2D32f(ptSrc.x + fOffsX, ptSrc.y + fOffsY);
    return true;
}

bool CSpyModel::Reset()
{
    return true;
}

bool CSpyModel::Update(const CvMat*)
{
    nUpdateCalls++;
    return true;
}

bool CSpyModel::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f&) const
{
    nGetJacobianCalls++;
    if (!bJacobianSucceeds)
        return false;
    // A zero Jacobian is a successful result here, which differs from bJacobianSucceeds being
    // false, where the matrix is not written.
    cvSetZero(pMatJacobian);
    return true;
}

void CSpyModel::MapToFixed(float fX, float fY)
{
    bFixedDst = true;
    ptFixedDst = cvPoint2D32f(fX, fY);
}

CRotatedScene::CRotatedScene(float fAngleDeg, float fShiftX, float fShiftY, int nWidth, int nHeight, CvRect rect)
    : rectConf(rect), pImgI1(CreateTexturedScene(nWidth, nHeight)),
      pImgI2(cvCreateImage(cvSize(nWidth, nHeight), IPL_DEPTH_8U, 1)),
      pImgConfMap(CreateConfMap(nWidth, nHeight, rect, 255)), pMatTrue(cvCreateMat(2, 3, CV_32FC1))
{
    cv2DRotationMatrix(cvPoint2D32f(nWidth / 2, nHeight / 2), fAngleDeg, 1, pMatTrue);
    // Added after the rotation matrix is built, so the shift applies to the already rotated
    // position.
    Elem(pMatTrue, 0, 2) += fShiftX;
    Elem(pMatTrue, 1, 2) += fShiftY;
    // Without CV_WARP_INVERSE_MAP the matrix is taken as the forward map from I1 to I2, which is
    // what pMatTrue has to mean for the tests.
    cvWarpAffine(pImgI1, pImgI2, pMatTrue, CV_INTER_LINEAR + CV_WARP_FILL_OUTLIERS, cvScalarAll(0));
}

CPixelByPixelModel::CPixelByPixelModel(CvRect rectPlaced, int nMaxPlacedPixels)
    : rect(rectPlaced), nMaxPlaced(nMaxPlacedPixels)
{
}

bool CPixelByPixelModel::MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const
{
    // Row-major index within rect, for points inside it. With rect at (100, 50) and width 150,
    // pixel (103, 52) has index 2 * 150 + 3 = 303 and falls into place at the 304th Update, if
    // nMaxPlaced allows it.
    const int nIndex = ((int)ptSrc.y - rect.y) * rect.width + ((int)ptSrc.x - rect.x);
    const int nPlaced = nUpdateCalls < nMaxPlaced ? nUpdateCalls : nMaxPlaced;
    ptDst = nIndex < nPlaced ? ptSrc : cvPoint2D32f(0, 0);
    return true;
}

bool CPixelByPixelModel::Update(const CvMat*)
{
    nUpdateCalls++;
    return true;
}

bool CPixelByPixelModel::GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const
{
    // Column 0 is the rotation, columns 1 and 2 the shifts in x and y. At (3, 2) the rows are (-2,
    // 1, 0) and (3, 0, 1).
    Elem(pMatJacobian, 0, 0) = -pt.y;
    Elem(pMatJacobian, 0, 1) = 1;
    Elem(pMatJacobian, 0, 2) = 0;
    Elem(pMatJacobian, 1, 0) = pt.x;
    Elem(pMatJacobian, 1, 1) = 0;
    Elem(pMatJacobian, 1, 2) = 1;
    return true;
}

namespace
{
// MapPixel of pt after a reset and one Update with fH along parameter j.
bool MapAfterStep(CPixelMappingModel& model, CvPoint2D32f pt, int j, float fH, CvPoint2D32f& ptDst)
{
    CMatHolder pMatStep(CreateFilledMat(model.GetParamCount(), 1, 0));
    Elem(pMatStep, j, 0) = fH;
    // Reset comes first so that steps from earlier calls do not add up. The chain stops at the
    // first failure, and ptDst is then not to be used.
    return model.Reset() && model.Update(pMatStep) && model.MapPixel(pt, ptDst);
}
}

testing::AssertionResult JacobianMatchesUpdates(CPixelMappingModel& model, CvPoint2D32f pt, float fH,
                                                double dRelTolerance)
{
    const int nParams = model.GetParamCount();
    // The odd fill value exposes elements that GetJacobian forgets to write, which zeros could
    // hide.
    CMatHolder pMatJacobian(CreateFilledMat(2, nParams, 12345));
    if (!model.Reset() || !model.GetJacobian(pMatJacobian, pt))
        return testing::AssertionFailure() << "no Jacobian at (" << pt.x << ", " << pt.y << ")";
    testing::AssertionResult result = testing::AssertionSuccess();
    for (int j = 0; j < nParams; j++)
    {
        CvPoint2D32f ptPlus, ptMinus;
        if (!MapAfterStep(model, pt, j, fH, ptPlus) || !MapAfterStep(model, pt, j, -fH, ptMinus))
            return testing::AssertionFailure() << "Update or MapPixel failed for parameter " << j;
        // The inverse step moves the position against the Jacobian.
        const double adNumeric[2] = {((double)ptMinus.x - ptPlus.x) / (2.0 * fH),
                                     ((double)ptMinus.y - ptPlus.y) / (2.0 * fH)};
        for (int r = 0; r < 2; r++)
        {
            const double dJ = Elem(pMatJacobian, r, j);
            // Written as a negated <= so that a NaN on either side counts as a mismatch. With a
            // tolerance of 0.01, an element of 9 may be off by 0.1.
            if (!(std::fabs(adNumeric[r] - dJ) <= dRelTolerance * (1 + std::fabs(dJ))))
            {
                // Only the first mismatch replaces the success; later ones append to it, so the
                // message lists them all.
                if (result)
                    result = testing::AssertionFailure();
                result << "J(" << r << ", " << j << ") at (" << pt.x << ", " << pt.y << ") is "
                       << Elem(pMatJacobian, r, j) << ", the updates give " << adNumeric[r] << "\n";
            }
        }
    }
    // Undoes the last negative step.
    model.Reset();
    return result;
}

namespace ThreePixelFixture
{
IplImage* CreateI1()
{
    // The largest value is 7 + 5 * 5 = 32, so nothing wraps in 8 bits.
    IplImage* pImg = CreateGray(kWidth, kHeight, 0);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            Pixel8U(pImg, x, y) = (unsigned char)(x + y * y);
    return pImg;
}

IplImage* CreateConfMap()
{
    // Pixels outside kPixels keep weight 0.
    IplImage* pImg = CreateGray(kWidth, kHeight, 0);
    for (const SPixel& pixel : kPixels)
        Pixel8U(pImg, pixel.x, pixel.y) = pixel.uWeight;
    return pImg;
}
}
