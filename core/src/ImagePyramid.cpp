// The image pyramid of coarse-to-fine registration.
#include "ImagePyramid.h"
#include "HalfReduction.h"

#include <algorithm>
#include <cstring>

#include <opencv2/imgproc.hpp>
#include <opencv2/imgproc/imgproc_c.h>

namespace
{
// cv::pyrDown's 5 x 5 kernel, centred on the pixel of the level above.
const int kKernelSize = 5;

bool HasSize(const IplImage* pImg, CvSize size)
{
    return pImg != NULL && pImg->width == size.width && pImg->height == size.height;
}

// An image of the right size is kept with its old contents; otherwise it is replaced, and pointers
// to the old one held elsewhere dangle until they are set again.
void FitImage(IplImage*& pImg, CvSize size)
{
    if (HasSize(pImg, size))
        return;
    cvReleaseImage(&pImg);
    pImg = cvCreateImage(size, IPL_DEPTH_8U, 1);
}
}

void ReduceConfMap(const IplImage* pImgConfMap, IplImage* pImgEroded, IplImage* pImgReduced)
{
    // Outside the image the minimum ignores the border; pyrDown's reflection there
    // repeats pixels of the same footprint, so the rule holds at the edges too.
    const cv::Mat matConfMap = cv::cvarrToMat(pImgConfMap);
    // This is only a header on pImgEroded's pixels. cv::erode writes through it because size and
    // type already match; with a mismatch it would allocate its own result and the loop below
    // would read stale pixels.
    cv::Mat matEroded = cv::cvarrToMat(pImgEroded);
    cv::erode(matConfMap, matEroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kKernelSize, kKernelSize)));
    for (int y = 0; y < pImgReduced->height; y++)
    {
        // The reduced size rounds up, so 2 * y stays inside: 5 rows reduce to 3, taken from rows
        // 0, 2 and 4.
        const unsigned char* pSrc = &CV_IMAGE_ELEM(pImgEroded, unsigned char, 2 * y, 0);
        unsigned char* pDst = &CV_IMAGE_ELEM(pImgReduced, unsigned char, y, 0);
        for (int x = 0; x < pImgReduced->width; x++)
            pDst[x] = pSrc[2 * x];
    }
}

bool CImagePyramid::CKeptCopy::Matches(const IplImage* pImg, bool bKeep)
{
    if (!bKeep)
    {
        *this = CKeptCopy();
        return false;
    }
    const size_t nRowBytes = (size_t)pImg->width;
    bool bSame = nWidth == pImg->width && nHeight == pImg->height;
    // Rows are compared one by one over the width alone, since the copy is packed while the
    // image's rows may end in padding.
    for (int y = 0; bSame && y < nHeight; y++)
        bSame = std::memcmp(&vecBytes[y * nRowBytes], &CV_IMAGE_ELEM(pImg, unsigned char, y, 0), nRowBytes) == 0;
    if (bSame)
        return true;
    nWidth = pImg->width;
    nHeight = pImg->height;
    vecBytes.resize(nRowBytes * nHeight);
    for (int y = 0; y < nHeight; y++)
        std::memcpy(&vecBytes[y * nRowBytes], &CV_IMAGE_ELEM(pImg, unsigned char, y, 0), nRowBytes);
    return false;
}

CImagePyramid::~CImagePyramid()
{
    Release();
}

CvSize CImagePyramid::ReducedSize(CvSize size)
{
    // Rounding up keeps a level from becoming empty: 5 gives 3, and 1 stays 1.
    return cvSize((size.width + 1) / 2, (size.height + 1) / 2);
}

void CImagePyramid::ReleaseBuffers(CBuffers& buffers)
{
    cvReleaseImage(&buffers.pImgI1);
    cvReleaseImage(&buffers.pImgI2);
    cvReleaseImage(&buffers.pImgConfMap);
    cvReleaseImage(&buffers.pImgEroded);
}

void CImagePyramid::Release()
{
    for (CBuffers& buffers : vecBuffers)
        ReleaseBuffers(buffers);
    // The levels point into the buffers just freed, so they must go too.
    vecBuffers.clear();
    vecLevels.clear();
    vecConfMapFacts.clear();
    vecI2Marks.clear();
    keptI1 = CKeptCopy();
    keptI2 = CKeptCopy();
    keptConfMap = CKeptCopy();
    nI1Levels = 0;
    nI2Levels = 0;
    nConfMapLevels = 0;
    nBuiltLevels = 0;
}

void CImagePyramid::FitConfMapBuffers(CBuffers& buffers, CvSize sizeAbove)
{
    FitImage(buffers.pImgConfMap, ReducedSize(sizeAbove));
    // The erosion runs at full size before every second pixel is taken, hence the size of the
    // level above.
    FitImage(buffers.pImgEroded, sizeAbove);
}

void CImagePyramid::FitImageBuffers(CBuffers& buffers, CvSize sizeAboveI1, CvSize sizeAboveI2)
{
    FitImage(buffers.pImgI1, ReducedSize(sizeAboveI1));
    FitImage(buffers.pImgI2, ReducedSize(sizeAboveI2));
}

// Level k uses vecBuffers[k - 1], as level 0 has no buffers. Growing moves the elements but not
// the images, so image pointers stay valid while references to elements do not.
void CImagePyramid::Reserve(int nLevels)
{
    // Levels beyond this pyramid keep their buffers for a later, deeper one.
    if ((int)vecBuffers.size() < nLevels - 1)
        vecBuffers.resize(nLevels - 1);
    if ((int)vecLevels.size() < nLevels)
        vecLevels.resize(nLevels);
    if ((int)vecConfMapFacts.size() < nLevels)
        vecConfMapFacts.resize(nLevels);
    if ((int)vecI2Marks.size() < nLevels)
        vecI2Marks.resize(nLevels);
}

void CImagePyramid::Start(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2, bool bKeep)
{
    // The coarser levels' pointers stay: they lead to the buffers, which stay too.
    Reserve(1);
    vecLevels[0] = CLevel{pImgI1, pImgI2, pImgConfMap};
    // A count of 1 leaves only level 0 valid, so Complete makes the coarser levels again. On a
    // match the count and the levels stay.
    if (!keptI1.Matches(pImgI1, bKeep))
        nI1Levels = 1;
    if (!keptI2.Matches(pImgI2, bKeep))
    {
        nI2Levels = 1;
        vecI2Marks[0] = ++nLastI2Mark;
    }
    if (!keptConfMap.Matches(pImgConfMap, bKeep))
    {
        nConfMapLevels = 1;
        // Facts of all levels go, level 0 included, because they were computed from the previous
        // bytes.
        vecConfMapFacts.assign(vecConfMapFacts.size(), CConfMapFacts());
    }
    nBuiltLevels = 1;
}

const IplImage* CImagePyramid::ReduceConfMapTo(int nLevel)
{
    Reserve(nLevel + 1);
    // Resumes at the first level not yet made: with a count of 1 and nLevel 2 it makes levels 1
    // and 2 and ends at 3. A level already made costs nothing.
    for (; nConfMapLevels <= nLevel; nConfMapLevels++)
    {
        const IplImage* pImgAbove = vecLevels[nConfMapLevels - 1].pImgConfMap;
        CBuffers& buffers = vecBuffers[nConfMapLevels - 1];
        FitConfMapBuffers(buffers, cvGetSize(pImgAbove));
        ReduceConfMap(pImgAbove, buffers.pImgEroded, buffers.pImgConfMap);
        vecLevels[nConfMapLevels].pImgConfMap = buffers.pImgConfMap;
        vecConfMapFacts[nConfMapLevels] = CConfMapFacts();
    }
    return vecLevels[nLevel].pImgConfMap;
}

// Start must have run, since a count of 0 would index level -1.
void CImagePyramid::Complete(int nLevels)
{
    ReduceConfMapTo(nLevels - 1);
    // The buffers of the levels to be made fit the level above first; a kept level's fit.
    for (int k = std::min(nI1Levels, nI2Levels); k < nLevels; k++)
    {
        // Going downwards matters, as each size comes from the level set in the previous pass. If
        // I1 has 3 valid levels and I2 only 1, the loop starts at 1, and I1's buffers pass through
        // unchanged.
        CBuffers& buffers = vecBuffers[k - 1];
        FitImageBuffers(buffers, cvGetSize(vecLevels[k - 1].pImgI1), cvGetSize(vecLevels[k - 1].pImgI2));
        vecLevels[k].pImgI1 = buffers.pImgI1;
        vecLevels[k].pImgI2 = buffers.pImgI2;
    }
    for (; nI1Levels < nLevels; nI1Levels++)
        ReduceByHalf(vecLevels[nI1Levels - 1].pImgI1, vecBuffers[nI1Levels - 1].pImgI1);
    for (; nI2Levels < nLevels; nI2Levels++)
    {
        ReduceByHalf(vecLevels[nI2Levels - 1].pImgI2, vecBuffers[nI2Levels - 1].pImgI2);
        // The buffer's bytes were just rewritten, so the level needs a new mark; kept levels
        // retain theirs.
        vecI2Marks[nI2Levels] = ++nLastI2Mark;
    }
    // A later call for fewer levels does not lower the count.
    nBuiltLevels = std::max(nBuiltLevels, nLevels);
}

int CImagePyramid::ConfMapPixels(int nLevel)
{
    const IplImage* pImgConfMap = ReduceConfMapTo(nLevel);
    // Taken only after ReduceConfMapTo, which may grow the vector and would leave an earlier
    // reference dangling.
    CConfMapFacts& facts = vecConfMapFacts[nLevel];
    if (facts.nPixels < 0)
        facts.nPixels = cvCountNonZero(pImgConfMap);
    return facts.nPixels;
}

CvPoint2D32f CImagePyramid::WeightedCentre(int nLevel)
{
    CConfMapFacts& facts = vecConfMapFacts[nLevel];
    if (facts.bCentre)
        return facts.ptCentre;
    const cv::Moments moments = cv::moments(cv::cvarrToMat(ConfMap(nLevel)));
    // The first moments over the total weight give the mean position: weights 100 at x = 0 and 300
    // at x = 4 give 1200 / 400 = 3. The test avoids dividing by zero.
    if (moments.m00 > 0)
        facts.ptCentre = cvPoint2D32f(moments.m10 / moments.m00, moments.m01 / moments.m00);
    // Set for an all-zero level too, so its moments are not computed again.
    facts.bCentre = true;
    return facts.ptCentre;
}

void CImagePyramid::Build(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2, int nLevels)
{
    // Copies are kept by default here, so a repeated Build with the same bytes reuses the levels.
    Start(pImgI1, pImgConfMap, pImgI2);
    Complete(nLevels);
}
