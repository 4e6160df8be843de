// The image pyramid of coarse-to-fine registration.
#include "ImagePyramid.h"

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
    cv::Mat matEroded = cv::cvarrToMat(pImgEroded);
    cv::erode(matConfMap, matEroded, cv::getStructuringElement(cv::MORPH_RECT, cv::Size(kKernelSize, kKernelSize)));
    for (int y = 0; y < pImgReduced->height; y++)
    {
        const unsigned char* pSrc = &CV_IMAGE_ELEM(pImgEroded, unsigned char, 2 * y, 0);
        unsigned char* pDst = &CV_IMAGE_ELEM(pImgReduced, unsigned char, y, 0);
        for (int x = 0; x < pImgReduced->width; x++)
            pDst[x] = pSrc[2 * x];
    }
}

CImagePyramid::~CImagePyramid()
{
    Release();
}

CvSize CImagePyramid::ReducedSize(CvSize size)
{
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
    vecBuffers.clear();
    vecLevels.clear();
    nConfMapLevels = 0;
    nBuiltLevels = 0;
}

void CImagePyramid::FitConfMapBuffers(CBuffers& buffers, CvSize sizeAbove)
{
    FitImage(buffers.pImgConfMap, ReducedSize(sizeAbove));
    FitImage(buffers.pImgEroded, sizeAbove);
}

void CImagePyramid::FitImageBuffers(CBuffers& buffers, CvSize sizeAboveI1, CvSize sizeAboveI2)
{
    FitImage(buffers.pImgI1, ReducedSize(sizeAboveI1));
    FitImage(buffers.pImgI2, ReducedSize(sizeAboveI2));
}

void CImagePyramid::Reserve(int nLevels)
{
    // Levels beyond this pyramid keep their buffers for a later, deeper one.
    if ((int)vecBuffers.size() < nLevels - 1)
        vecBuffers.resize(nLevels - 1);
    if ((int)vecLevels.size() < nLevels)
        vecLevels.resize(nLevels);
}

void CImagePyramid::Start(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2)
{
    vecLevels.assign(1, CLevel{pImgI1, pImgI2, pImgConfMap});
    nConfMapLevels = 1;
    nBuiltLevels = 1;
}

const IplImage* CImagePyramid::ReduceConfMapTo(int nLevel)
{
    Reserve(nLevel + 1);
    for (; nConfMapLevels <= nLevel; nConfMapLevels++)
    {
        const IplImage* pImgAbove = vecLevels[nConfMapLevels - 1].pImgConfMap;
        CBuffers& buffers = vecBuffers[nConfMapLevels - 1];
        FitConfMapBuffers(buffers, cvGetSize(pImgAbove));
        ReduceConfMap(pImgAbove, buffers.pImgEroded, buffers.pImgConfMap);
        vecLevels[nConfMapLevels].pImgConfMap = buffers.pImgConfMap;
    }
    return vecLevels[nLevel].pImgConfMap;
}

void CImagePyramid::Complete(int nLevels)
{
    ReduceConfMapTo(nLevels - 1);
    for (; nBuiltLevels < nLevels; nBuiltLevels++)
    {
        const CLevel& above = vecLevels[nBuiltLevels - 1];
        CLevel& level = vecLevels[nBuiltLevels];
        CBuffers& buffers = vecBuffers[nBuiltLevels - 1];
        FitImageBuffers(buffers, cvGetSize(above.pImgI1), cvGetSize(above.pImgI2));
        cvPyrDown(above.pImgI1, buffers.pImgI1, CV_GAUSSIAN_5x5);
        cvPyrDown(above.pImgI2, buffers.pImgI2, CV_GAUSSIAN_5x5);
        level.pImgI1 = buffers.pImgI1;
        level.pImgI2 = buffers.pImgI2;
    }
}

void CImagePyramid::Build(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2, int nLevels)
{
    Start(pImgI1, pImgConfMap, pImgI2);
    Complete(nLevels);
}
