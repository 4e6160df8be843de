/*
 * Decodes a picture with OpenCV's C++ reader and hands it over as a C image, with NULL for a
 * failed read.
 */
#include "PictureFile.h"

#include <opencv2/imgcodecs.hpp>

IplImage* LoadPicture(const char* szFileName, int nFlags)
{
    // Pixels as stored in the file: no EXIF rotation is applied.
    const int nReadFlags =
        (nFlags == kLoadGray ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR) | cv::IMREAD_IGNORE_ORIENTATION;
    cv::Mat matPicture;
    try
    {
        matPicture = cv::imread(szFileName, nReadFlags);
    }
    catch (const cv::Exception&)
    {
        return NULL;
    }
    if (matPicture.empty())
        return NULL;

    IplImage* pImg = cvCreateImage(cvSize(matPicture.cols, matPicture.rows), IPL_DEPTH_8U, matPicture.channels());
    // Shares pImg's pixels; size and type match, so copyTo fills them without reallocating.
    cv::Mat matTarget = cv::cvarrToMat(pImg);
    matPicture.copyTo(matTarget);
    return pImg;
}
