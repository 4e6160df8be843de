#include "PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PictureHeader.h"

namespace
{
// Files up to this size are read whole, so that their decoded pixels can be kept.
const size_t kMaxCachedFileBytes = 1 << 20;

// The file, opened if it is a regular file (a FIFO would block the program, a device
// might never end); closed with the object.
class CRegularFile
{
public:
    explicit CRegularFile(const char* szFileName) : nFd(open(szFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC))
    {
        struct stat info;
        if (nFd >= 0 && fstat(nFd, &info) == 0 && S_ISREG(info.st_mode))
            nSize = (size_t)info.st_size;
        else
            Close();
    }
    ~CRegularFile() { Close(); }
    CRegularFile(const CRegularFile&) = delete;
    CRegularFile& operator=(const CRegularFile&) = delete;

    bool IsOpen() const { return nFd >= 0; }
    int Fd() const { return nFd; }
    size_t Size() const { return nSize; }

    // All of the file's bytes; false when it could not be read to its size.
    bool ReadAll(std::vector<unsigned char>& vecBytes) const
    {
        vecBytes.resize(nSize);
        size_t nDone = 0;
        while (nDone < nSize)
        {
            const ssize_t nRead = pread(nFd, vecBytes.data() + nDone, nSize - nDone, (off_t)nDone);
            if (nRead <= 0)
                return false;
            nDone += (size_t)nRead;
        }
        return true;
    }

private:
    void Close()
    {
        if (nFd >= 0)
            close(nFd);
        nFd = -1;
    }

    int nFd;
    size_t nSize = 0;
};

bool IsTooLarge(int nWidth, int nHeight)
{
    return (long long)nWidth * nHeight > kMaxPicturePixels;
}

// Standard error goes into a pipe while the decoders run, so that the program can say
// in its own words that they complained. What does not fit into the pipe is dropped.
class CStderrCapture
{
public:
    CStderrCapture()
    {
        std::fflush(stderr);
        nSaved = dup(STDERR_FILENO);
        if (nSaved < 0 || pipe2(nPipe, O_NONBLOCK | O_CLOEXEC) != 0)
            return;
        bActive = dup2(nPipe[1], STDERR_FILENO) >= 0;
    }

    ~CStderrCapture()
    {
        Restore();
        for (int nFd : nPipe)
        {
            if (nFd >= 0)
                close(nFd);
        }
        if (nSaved >= 0)
            close(nSaved);
    }

    CStderrCapture(const CStderrCapture&) = delete;
    CStderrCapture& operator=(const CStderrCapture&) = delete;

    // Ends the capture; what was written meanwhile, as far as the pipe held it.
    std::string Restore()
    {
        std::string strWritten;
        if (!bActive)
            return strWritten;
        std::fflush(stderr);
        dup2(nSaved, STDERR_FILENO);
        bActive = false;
        char buffer[4096];
        ssize_t nRead;
        while ((nRead = read(nPipe[0], buffer, sizeof(buffer))) > 0)
            strWritten.append(buffer, (size_t)nRead);
        return strWritten;
    }

private:
    int nSaved = -1;
    int nPipe[2] = {-1, -1};
    bool bActive = false;
};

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
bool DecodesTo(const std::vector<unsigned char>& vecBytes, int nFlags, const cv::Mat& matPicture,
               const std::string& strComplaint)
{
    cv::Mat matDecoded;
    CStderrCapture capture;
    try
    {
        matDecoded = cv::imdecode(vecBytes, ReadFlags(nFlags));
    }
    catch (const cv::Exception&)
    {
        return false;
    }
    return capture.Restore() == strComplaint && SamePixels(matDecoded, matPicture);
}

// The last picture decoded from a file read whole, with that file's bytes, the flags
// and the decoder's complaint: a file that holds the same bytes decodes to the same
// pixels with the same complaint, so that reading it again costs the read and the
// comparison, not the decode. The performance test reads its picture for every
// experiment. A complaint alone does not keep a picture from being kept (a text chunk's
// checksum, say): the check below does, where the decoder gives other pixels or other
// words from the same bytes in memory (a truncated JPEG's missing rows).
class CDecodedPicture
{
public:
    // The kept pixels and complaint, if they were decoded from these bytes with these
    // flags. They are shared, not copied: ReadPicture only reads a decoded picture's pixels.
    bool Find(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, cv::Mat& matPicture,
              std::string& strFileComplaint)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (matKept.empty() || nFileFlags != nFlags || vecFileBytes != vecBytes)
            return false;
        matPicture = matKept;
        strFileComplaint = strComplaint;
        return true;
    }

    // Keeps matPicture, decoded from the file with strFileComplaint, only if these bytes
    // decode to it with the same complaint: the file might have changed between the read
    // of its bytes and the decoder's own read, and a decoder that gives other pixels from
    // the same bytes cannot be trusted to give these again.
    void Keep(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, const cv::Mat& matPicture,
              const std::string& strFileComplaint)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        matKept.release();
        if (matPicture.empty() || matPicture.total() * matPicture.elemSize() > kMaxKeptBytes ||
            !DecodesTo(vecFileBytes, nFileFlags, matPicture, strFileComplaint))
            return;
        vecBytes = vecFileBytes;
        nFlags = nFileFlags;
        strComplaint = strFileComplaint;
        matKept = matPicture;
    }

private:
    // A picture beyond it is decoded every time rather than held twice.
    static const size_t kMaxKeptBytes = 64u << 20;

    std::mutex mutex;
    std::vector<unsigned char> vecBytes;
    int nFlags = -1;
    std::string strComplaint;
    cv::Mat matKept;
};

CDecodedPicture& LastDecoded()
{
    static CDecodedPicture decoded;
    return decoded;
}

// Decodes the file, with what the decoder complained. (Decoding from memory is no way
// out: it leaves the rows of a truncated JPEG undefined.)
cv::Mat Decode(const char* szFileName, int nFlags, std::string& strComplaint)
{
    const int nReadFlags = ReadFlags(nFlags);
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
cv::Mat DecodeOrFind(const char* szFileName, const CRegularFile& file, int nFlags, CPictureRead& result)
{
    std::vector<unsigned char> vecBytes;
    const bool bCached = file.Size() <= kMaxCachedFileBytes && file.ReadAll(vecBytes);
    cv::Mat matPicture;
    std::string strComplaint;
    if (!bCached || !LastDecoded().Find(vecBytes, nFlags, matPicture, strComplaint))
    {
        matPicture = Decode(szFileName, nFlags, strComplaint);
        if (bCached)
            LastDecoded().Keep(vecBytes, nFlags, matPicture, strComplaint);
    }
    result.bDamaged = !strComplaint.empty();
    return matPicture;
}
}

long long MaxPictureFileBytes(long long nPixels)
{
    return 16 * nPixels + (long long)kMaxHeaderBytes;
}

CPictureRead ReadPicture(const char* szFileName, int nFlags)
{
    CPictureRead result;
    const CRegularFile file(szFileName);
    if (!file.IsOpen() || !CheckHeader(file, result))
        return result;
    cv::Mat matPicture = DecodeOrFind(szFileName, file, nFlags, result);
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
