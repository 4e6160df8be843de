/*
 * Reads pictures for the registration in two passes: the program's own loader judges the file
 * first, then OpenCV decodes it again with its depth and channels kept. LoadWeights puts stricter
 * rules on type and size on top of that, and RegionWeights makes such weights without a file. The
 * error texts lack the file name, as the caller puts it in front.
 */
#include "RegisterPicture.h"

#include <mutex>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PictureFile.h"

namespace
{
// The loader captures standard error while it decodes; one call at a time keeps the
// captures of several threads apart.
std::mutex g_loaderMutex;

// The loader's verdict on the file, without keeping its 8-bit pixels.
bool LoaderAccepts(const std::string& strPath, std::string& strError)
{
    std::lock_guard<std::mutex> lock(g_loaderMutex);
    CPictureRead read = ReadPicture(strPath.c_str(), kLoadGray);
    // The verdict is all that is wanted, so the pixels go at once, before the full-depth decoding
    // allocates its own.
    if (read.pImg != NULL)
        cvReleaseImage(&read.pImg);
    if (read.fault == kPictureTooLarge)
        strError = "has " + std::to_string(read.nWidth) + " x " + std::to_string(read.nHeight) +
                   " pixels, more than the " + std::to_string(kMaxPicturePixels) + " the program takes";
    else if (read.fault != kPictureLoaded)
        strError = "cannot be read as a picture";
    return read.fault == kPictureLoaded;
}

// The channel counts and depths the registration takes; an alpha channel is dropped.
bool MakeRegistrable(cv::Mat& matPicture)
{
    const int nDepth = matPicture.depth();
    if (nDepth != CV_8U && nDepth != CV_16U && nDepth != CV_32F)
        return false;
    // The alpha channel goes before the count is tested, so four channels pass as three while two
    // are refused.
    if (matPicture.channels() == 4)
        cv::cvtColor(matPicture, matPicture, cv::COLOR_BGRA2BGR);
    return matPicture.channels() == 1 || matPicture.channels() == 3;
}
}

bool LoadRegisterPicture(const std::string& strPath, cv::Mat& matPicture, std::string& strError)
{
    if (!LoaderAccepts(strPath, strError))
        return false;
    // Without these flags imread would reduce the picture to 8 bits, spread gray over three
    // channels and turn it by its EXIF orientation. Unturned, positions in the warp refer to the
    // pixels as stored.
    matPicture = cv::imread(strPath, cv::IMREAD_ANYDEPTH | cv::IMREAD_ANYCOLOR | cv::IMREAD_IGNORE_ORIENTATION);
    if (matPicture.empty())
    {
        strError = "cannot be read as a picture";
        return false;
    }
    if (!MakeRegistrable(matPicture))
    {
        strError = "has a pixel type the registration does not take (" + cv::typeToString(matPicture.type()) + ")";
        return false;
    }
    return true;
}

bool LoadWeights(const std::string& strPath, const cv::Size& szFixed, cv::Mat& matWeights, std::string& strError)
{
    if (!LoadRegisterPicture(strPath, matWeights, strError))
        return false;
    if (matWeights.type() != CV_8UC1)
    {
        strError = "is not an 8-bit gray picture";
        return false;
    }
    if (matWeights.size() != szFixed)
    {
        strError = "has " + std::to_string(matWeights.cols) + " x " + std::to_string(matWeights.rows) +
                   " pixels where FIXED has " + std::to_string(szFixed.width) + " x " +
                   std::to_string(szFixed.height);
        return false;
    }
    return true;
}

cv::Mat RegionWeights(const cv::Size& szFixed, const cv::Rect& region)
{
    cv::Mat matWeights = cv::Mat::zeros(szFixed, CV_8UC1);
    // The view shares its pixels with matWeights, so setTo fills the result itself. region must
    // lie within szFixed, or OpenCV throws. In a 4 x 3 picture the region 1,1,2,1 gives two pixels
    // of 255 and ten of 0.
    matWeights(region).setTo(255);
    return matWeights;
}
