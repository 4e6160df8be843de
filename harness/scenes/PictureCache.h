#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

// The picture of the file as cv::imread reads it with nReadFlags, and in strComplaint
// what the decoder wrote on standard error meanwhile (nothing reaches the console).
cv::Mat DecodePictureFile(const char* szFileName, int nReadFlags, std::string& strComplaint);

// Decodes picture files and keeps the last picture decoded from a small file, with the
// file's bytes, the flags and the decoder's complaint: a file that holds the same bytes
// decodes to the same pixels with the same complaint, so that reading it again costs the
// read and the comparison, not the decode. The performance test reads its picture for
// every experiment. A complaint alone does not keep a picture from being kept (a text
// chunk's checksum, say); what does is a decoder that gives other pixels or other words
// from the same bytes in memory (a truncated JPEG's missing rows): it cannot be trusted
// to give these again. Safe to share between threads.
class CPictureCache
{
public:
    // Files up to this size are compared and their pictures kept: it takes every file
    // the program accepts for a picture of up to a megapixel (16 bytes a pixel and 16 MiB,
    // see MaxPictureFileBytes), so that such a file is walked through once per run
    // whatever it holds besides the picture; comparing 32 MiB costs a few milliseconds.
    static constexpr size_t kMaxFileBytes = 32u << 20;

    // DecodePictureFile's picture and complaint, found kept or kept for the next time.
    // pvecBytes holds the file's bytes where it is no larger than kMaxFileBytes, else NULL.
    cv::Mat Decode(const char* szFileName, const std::vector<unsigned char>* pvecBytes, int nReadFlags,
                   std::string& strComplaint);

    // How many times a file was decoded rather than its picture found kept.
    int Decodes() const;

private:
    bool Find(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, cv::Mat& matPicture,
              std::string& strFileComplaint);
    void Keep(const std::vector<unsigned char>& vecFileBytes, int nFileFlags, const cv::Mat& matPicture,
              const std::string& strFileComplaint);

    // A picture beyond it is decoded every time rather than held twice.
    static constexpr size_t kMaxKeptBytes = 64u << 20;

    mutable std::mutex mutex;
    int nDecodes = 0;
    std::vector<unsigned char> vecBytes;
    int nFlags = -1;
    std::string strKeptComplaint;
    cv::Mat matKept;
};
