#include "PictureFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "PictureHeader.h"

namespace
{
// Where a JPEG's frame header may lie behind its metadata segments.
const size_t kHeaderBytes = 1 << 20;

// The first nMaxBytes of the file, bWhole when that is all of it; false for anything but
// a regular file that can be read (a FIFO would block the program, a device might never end).
bool ReadRegularFileStart(const char* szFileName, size_t nMaxBytes, std::vector<unsigned char>& vecBytes,
                          bool& bWhole)
{
    const int nFd = open(szFileName, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (nFd < 0)
        return false;
    struct stat info;
    bool bRead = fstat(nFd, &info) == 0 && S_ISREG(info.st_mode);
    if (bRead)
    {
        vecBytes.resize(std::min((size_t)info.st_size, nMaxBytes));
        bWhole = (size_t)info.st_size <= nMaxBytes;
        size_t nDone = 0;
        while (bRead && nDone < vecBytes.size())
        {
            const ssize_t nRead = read(nFd, vecBytes.data() + nDone, vecBytes.size() - nDone);
            bRead = nRead > 0;
            nDone += bRead ? (size_t)nRead : 0;
        }
    }
    close(nFd);
    return bRead;
}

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

    // Ends the capture; true when anything was written meanwhile.
    bool Restore()
    {
        if (!bActive)
            return false;
        std::fflush(stderr);
        dup2(nSaved, STDERR_FILENO);
        bActive = false;
        char ch;
        return read(nPipe[0], &ch, 1) == 1;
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

// True when the bytes decode, without a complaint, to matPicture.
bool DecodesTo(const std::vector<unsigned char>& vecBytes, int nFlags, const cv::Mat& matPicture)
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
    return !capture.Restore() && SamePixels(matDecoded, matPicture);
}

// The last picture decoded without a complaint from a file read whole, with that file's
// bytes and the flags: a file that holds the same bytes decodes to the same pixels, so
// that reading it again costs the read and the comparison, not the decode. The
// performance test reads its picture for every experiment. Damaged files are always
// decoded again, with the complaint that comes with them.
class CDecodedPicture
{
public:
    // The kept pixels, if they were decoded from these bytes with these flags. They are
    // shared, not copied: ReadPicture only reads a decoded picture's pixels.
    bool Find(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, cv::Mat& matPicture)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        if (matKept.empty() || nFileFlags != nFlags || vecFileBytes != vecBytes)
            return false;
        matPicture = matKept;
        return true;
    }

    // Keeps matPicture, decoded from the file, only if these bytes decode to it: the file
    // might have changed between the read of its bytes and the decoder's own read.
    void Keep(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, const cv::Mat& matPicture)
    {
        const std::lock_guard<std::mutex> lock(mutex);
        matKept.release();
        if (matPicture.empty() || matPicture.total() * matPicture.elemSize() > kMaxKeptBytes ||
            !DecodesTo(vecFileBytes, nFileFlags, matPicture))
            return;
        vecBytes = vecFileBytes;
        nFlags = nFileFlags;
        matKept = matPicture;
    }

private:
    // A picture beyond it is decoded every time rather than held twice.
    static const size_t kMaxKeptBytes = 64u << 20;

    std::mutex mutex;
    std::vector<unsigned char> vecBytes;
    int nFlags = -1;
    cv::Mat matKept;
};

CDecodedPicture& LastDecoded()
{
    static CDecodedPicture decoded;
    return decoded;
}

// Decodes the file; result.bDamaged tells whether the decoder complained. (Decoding
// from memory is no way out: it leaves the rows of a truncated JPEG undefined.)
cv::Mat Decode(const char* szFileName, int nFlags, CPictureRead& result)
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
    result.bDamaged = capture.Restore();
    return matPicture;
}
}

CPictureRead ReadPicture(const char* szFileName, int nFlags)
{
    CPictureRead result;
    std::vector<unsigned char> vecBytes;
    bool bWhole = false;
    if (!ReadRegularFileStart(szFileName, kHeaderBytes, vecBytes, bWhole) || vecBytes.empty())
        return result;
    if (ReadPictureHeaderSize(vecBytes.data(), vecBytes.size(), result.nWidth, result.nHeight) &&
        IsTooLarge(result.nWidth, result.nHeight))
    {
        result.fault = kPictureTooLarge;
        return result;
    }

    cv::Mat matPicture;
    if (!bWhole || !LastDecoded().Find(vecBytes, nFlags, matPicture))
    {
        matPicture = Decode(szFileName, nFlags, result);
        if (bWhole && !result.bDamaged)
            LastDecoded().Keep(vecBytes, nFlags, matPicture);
    }
    if (matPicture.empty())
        return result;
    if (IsTooLarge(matPicture.cols, matPicture.rows))
    {
        result.fault = kPictureTooLarge;
        result.nWidth = matPicture.cols;
        result.nHeight = matPicture.rows;
        return result;
    }
    const int nChannels = nFlags == kLoadGray ? 1 : 3;
    if (!ConvertChannels(matPicture, nChannels))
        return result;

    result.pImg = cvCreateImage(cvSize(matPicture.cols, matPicture.rows), IPL_DEPTH_8U, nChannels);
    cv::Mat matTarget = cv::cvarrToMat(result.pImg);
    matPicture.copyTo(matTarget);
    result.fault = kPictureLoaded;
    return result;
}
