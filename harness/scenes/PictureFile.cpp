#include "PictureFile.h"

#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PictureCache.h"
#include "PictureHeader.h"
#include "RegularFile.h"

namespace
{
bool IsTooLarge(int nWidth, int nHeight)
{
    return (long long)nWidth * nHeight > kMaxPicturePixels;
}

// Brings a decoded picture to the channel count promised; some decoders (Radiance HDR)
// return three channels for a gray load.
bool ConvertChannels(cv::Mat& matPicture, int nChannels)
{
    if (matPicture.depth() != CV_8U)
        return false;
    if (matPicture.channels() == nChannels)
        return true;
    static const int kCodes[2][5] = {
        {-1, -1, -1, cv::COLOR_BGR2GRAY, cv::COLOR_BGRA2GRAY},  // to one channel
        {-1, cv::COLOR_GRAY2BGR, -1, -1, cv::COLOR_BGRA2BGR},   // to three channels
    };
    const int nFrom = matPicture.channels();
    const int nCode = nFrom <= 4 ? kCodes[nChannels == 3 ? 1 : 0][nFrom] : -1;
    if (nCode < 0)
        return false;
    cv::Mat matConverted;
    cv::cvtColor(matPicture, matConverted, nCode);
    matPicture = matConverted;
    return true;
}

// Pixels as stored in the file: no EXIF rotation is applied.
int ReadFlags(int nFlags)
{
    return (nFlags == kLoadGray ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR) | cv::IMREAD_IGNORE_ORIENTATION;
}

// The size from the file's header, and whether the file may be decoded: its header was
// read, and neither its picture nor the file is too large.
bool CheckHeader(const CRegularFile& file, CPictureRead& result)
{
    CFileWindow window(file.Fd(), file.Size());
    if (!ReadPictureHeaderSize(window, result.nWidth, result.nHeight))
        return false;
    result.nFileBytes = (long long)file.Size();
    if (IsTooLarge(result.nWidth, result.nHeight))
        result.fault = kPictureTooLarge;
    else if (result.nFileBytes > MaxPictureFileBytes((long long)result.nWidth * result.nHeight))
        result.fault = kPictureOversized;
    else
        return true;
    return false;
}

// The decoded picture, from the kept one where the file holds the same bytes as before.
cv::Mat DecodeOrFind(const char* szFileName, const CRegularFile& file, int nFlags, CPictureCache* pCache,
                     CPictureRead& result)
{
    std::vector<unsigned char> vecBytes;
    const bool bKeepable =
        pCache != NULL && file.Size() <= CPictureCache::kMaxFileBytes && file.ReadAll(vecBytes);
    std::string strComplaint;
    const cv::Mat matPicture =
        pCache != NULL ? pCache->Decode(szFileName, bKeepable ? &vecBytes : NULL, ReadFlags(nFlags), strComplaint)
                       : DecodePictureFile(szFileName, ReadFlags(nFlags), strComplaint);
    result.bDamaged = !strComplaint.empty();
    return matPicture;
}
}

long long MaxPictureFileBytes(long long nPixels)
{
    return 16 * nPixels + (long long)kMaxHeaderBytes;
}

CPictureRead ReadPicture(const char* szFileName, int nFlags, CPictureCache* pCache)
{
    CPictureRead result;
    const CRegularFile file(szFileName);
    if (!file.IsOpen() || !CheckHeader(file, result))
        return result;
    cv::Mat matPicture = DecodeOrFind(szFileName, file, nFlags, pCache, result);
    if (matPicture.empty())
        return result;
    // The decoder read another size than the header walk: the walk cannot be trusted
    // for this file, whatever the decoder made of it.
    if (matPicture.cols != result.nWidth || matPicture.rows != result.nHeight)
        return result;
    const int nChannels = nFlags == kLoadGray ? 1 : 3;
    if (!ConvertChannels(matPicture, nChannels))
        return result;

    result.pImg = cvCreateImage(cvSize(matPicture.cols, matPicture.rows), IPL_DEPTH_8U, nChannels);
    cv::Mat matTarget = cv::cvarrToMat(result.pImg);
    matPicture.copyTo(matTarget);
    result.fault = kPictureLoaded;
    return result;
}
