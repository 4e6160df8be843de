#include "PictureCache.h"

#include <cstring>

#include <opencv2/imgcodecs.hpp>

#include "StderrCapture.h"

namespace
{
bool SamePixels(const cv::Mat& matA, const cv::Mat& matB)
{
    if (matA.size != matB.size || matA.type() != matB.type())
        return false;
    const size_t nRowBytes = matA.cols * matA.elemSize();
    for (int y = 0; y < matA.rows; y++)
    {
        if (std::memcmp(matA.ptr(y), matB.ptr(y), nRowBytes) != 0)
            return false;
    }
    return true;
}

// True when the bytes decode to matPicture with the same complaint, if any.
bool DecodesTo(const std::vector<unsigned char>& vecBytes, int nReadFlags, const cv::Mat& matPicture,
               const std::string& strComplaint)
{
    cv::Mat matDecoded;
    CStderrCapture capture;
    try
    {
        matDecoded = cv::imdecode(vecBytes, nReadFlags);
    }
    catch (const cv::Exception&)
    {
        return false;
    }
    return capture.Restore() == strComplaint && SamePixels(matDecoded, matPicture);
}

}

// (Decoding from memory is no way out: it leaves the rows of a truncated JPEG undefined.)
cv::Mat DecodePictureFile(const char* szFileName, int nReadFlags, std::string& strComplaint)
{
    cv::Mat matPicture;
    CStderrCapture capture;
    try
    {
        matPicture = cv::imread(szFileName, nReadFlags);
    }
    catch (const cv::Exception&)
    {
        // A size beyond OpenCV's own limits or memory it cannot get: no picture, as for any
        // other file that cannot be read.
    }
    strComplaint = capture.Restore();
    return matPicture;
}

cv::Mat CPictureCache::Decode(const char* szFileName, const std::vector<unsigned char>* pvecBytes, int nReadFlags,
                              std::string& strComplaint)
{
    cv::Mat matPicture;
    if (pvecBytes != NULL && Find(*pvecBytes, nReadFlags, matPicture, strComplaint))
        return matPicture;
    matPicture = DecodePictureFile(szFileName, nReadFlags, strComplaint);
    {
        const std::lock_guard<std::mutex> lock(mutex);
        nDecodes++;
    }
    if (pvecBytes != NULL)
        Keep(*pvecBytes, nReadFlags, matPicture, strComplaint);
    return matPicture;
}

int CPictureCache::Decodes() const
{
    const std::lock_guard<std::mutex> lock(mutex);
    return nDecodes;
}

// The kept pixels and complaint, if they were decoded from these bytes with these flags.
// They are shared, not copied: their readers only read them.
bool CPictureCache::Find(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, cv::Mat& matPicture,
                         std::string& strFileComplaint)
{
    const std::lock_guard<std::mutex> lock(mutex);
    if (matKept.empty() || nFileFlags != nFlags || vecFileBytes != vecBytes)
        return false;
    matPicture = matKept;
    strFileComplaint = strKeptComplaint;
    return true;
}

// Keeps matPicture, decoded from the file with strFileComplaint, only if these bytes
// decode to it with the same complaint: the file might also have changed between the
// read of its bytes and the decoder's own read.
void CPictureCache::Keep(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, const cv::Mat& matPicture,
                         const std::string& strFileComplaint)
{
    const std::lock_guard<std::mutex> lock(mutex);
    matKept.release();
    if (matPicture.empty() || matPicture.total() * matPicture.elemSize() > kMaxKeptBytes ||
        !DecodesTo(vecFileBytes, nFileFlags, matPicture, strFileComplaint))
        return;
    vecBytes = vecFileBytes;
    nFlags = nFileFlags;
    strKeptComplaint = strFileComplaint;
    matKept = matPicture;
}
