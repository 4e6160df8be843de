#pragma once

#include <memory>

#include <opencv2/core/core_c.h>

// Owning pointers to images and matrices of the C interface, so that every way out
// of a scope releases them.

struct CImageRelease
{
    void operator()(IplImage* pImg) const { cvReleaseImage(&pImg); }
};
struct CMatRelease
{
    void operator()(CvMat* pMat) const { cvReleaseMat(&pMat); }
};
using CImagePtr = std::unique_ptr<IplImage, CImageRelease>;
using CMatPtr = std::unique_ptr<CvMat, CMatRelease>;
