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
    nBuiltLevels = 0;
}

void CImagePyramid::FitBuffers(CBuffers& buffers, CvSize sizeAbove, CvSize sizeAboveI2)
{
    const CvSize size = ReducedSize(sizeAbove);
    FitImage(buffers.pImgI1, size);
    FitImage(buffers.pImgI2, ReducedSize(sizeAboveI2));
    FitImage(buffers.pImgConfMap, size);
    FitImage(buffers.pImgEroded, sizeAbove);
}

void CImagePyramid::Build(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2, int nLevels)
{
    // Levels beyond this build keep their buffers for a later, deeper one.
    if ((int)vecBuffers.size() < nLevels - 1)
        vecBuffers.resize(nLevels - 1);
    vecLevels.assign(nLevels, CLevel());
    vecLevels[0] = {pImgI1, pImgI2, pImgConfMap};
    for (int k = 1; k < nLevels; k++)
    {
        const CLevel& above = vecLevels[k - 1];
        CBuffers& buffers = vecBuffers[k - 1];
        FitBuffers(buffers, cvGetSize(above.pImgI1), cvGetSize(above.pImgI2));
        cvPyrDown(above.pImgI1, buffers.pImgI1, CV_GAUSSIAN_5x5);
        cvPyrDown(above.pImgI2, buffers.pImgI2, CV_GAUSSIAN_5x5);
        ReduceConfMap(above.pImgConfMap, buffers.pImgEroded, buffers.pImgConfMap);
        vecLevels[k] = {buffers.pImgI1, buffers.pImgI2, buffers.pImgConfMap};
    }
    nBuiltLevels = nLevels;
}
