/*
 * Reads an xwd screen dump into an 8-bit blue, green, red OpenCV image. The file is loaded whole,
 * its header is decoded and checked, and only then are pixels extracted through the colour masks.
 * Dumps of another pixel layout or with too few bytes are refused with false.
 */
#include "XwdImage.h"

#include <cstdint>
#include <fstream>
#include <vector>

namespace
{
// The header's fields, 32-bit words stored most significant byte first.
enum EXwdField
{
    kHeaderSize = 0,
    kPixmapFormat = 2,
    kPixmapDepth = 3,
    kPixmapWidth = 4,
    kPixmapHeight = 5,
    kByteOrder = 7,
    kBitsPerPixel = 11,
    kBytesPerLine = 12,
    kVisualClass = 13,
    kRedMask = 14,
    kGreenMask = 15,
    kBlueMask = 16,
    kColorCount = 19,
    kFieldCount = 25
};
const uint32_t kZPixmap = 2;
const uint32_t kTrueColor = 4;
const uint32_t kDirectColor = 5;
const uint32_t kMsbFirst = 1;
const size_t kColorEntrySize = 12;

uint32_t ReadWord(const std::vector<unsigned char>& vecData, size_t nOffset)
{
    // The caller must make sure four bytes exist at nOffset. The casts come before the shifts
    // because a byte promoted to int could be shifted into the sign bit.
    return ((uint32_t)vecData[nOffset] << 24) | ((uint32_t)vecData[nOffset + 1] << 16) |
           ((uint32_t)vecData[nOffset + 2] << 8) | (uint32_t)vecData[nOffset + 3];
}

uint32_t ReadPixel(const unsigned char* pBytes, int nBytesPerPixel, bool bMsbFirst)
{
    uint32_t nPixel = 0;
    for (int i = 0; i < nBytesPerPixel; i++)
    {
        // Bytes are taken from the most significant down: 11 22 33 00 with the least significant
        // first gives 0x00332211.
        const int nIndex = bMsbFirst ? i : nBytesPerPixel - 1 - i;
        nPixel = (nPixel << 8) | pBytes[nIndex];
    }
    return nPixel;
}

int MaskShift(uint32_t nMask)
{
    int nShift = 0;
    while (nShift < 32 && ((nMask >> nShift) & 1u) == 0)
        nShift++;
    return nShift;
}

bool IsEightBitMask(uint32_t nMask)
{
    // Zero is excluded first, because MaskShift returns 32 for it and a shift by 32 is undefined.
    // 0x00ff00 passes; 0x7c00 leaves 0x1f and fails.
    return nMask != 0 && (nMask >> MaskShift(nMask)) == 0xffu;
}
}

bool ReadXwdImage(const std::string& strPath, cv::Mat& matImage)
{
    std::ifstream file(strPath, std::ios::binary | std::ios::ate);
    // The file was opened at its end, so tellg gives its size.
    std::vector<unsigned char> vecData(file ? (size_t)file.tellg() : 0);
    file.seekg(0);
    if (!file.read((char*)vecData.data(), (std::streamsize)vecData.size()))
        return false;
    if (vecData.size() < kFieldCount * 4)
        return false;
    std::vector<uint32_t> vecFields(kFieldCount);
    for (int i = 0; i < kFieldCount; i++)
        vecFields[i] = ReadWord(vecData, (size_t)i * 4);

    const uint32_t nVisual = vecFields[kVisualClass];
    const uint32_t nBitsPerPixel = vecFields[kBitsPerPixel];
    if (vecFields[kPixmapFormat] != kZPixmap || vecFields[kPixmapDepth] != 24 ||
        (nVisual != kTrueColor && nVisual != kDirectColor) || (nBitsPerPixel != 24 && nBitsPerPixel != 32))
        return false;
    // This order matches OpenCV's channels, so index c serves both the mask and the output.
    const std::vector<uint32_t> vecMasks = {vecFields[kBlueMask], vecFields[kGreenMask], vecFields[kRedMask]};
    for (uint32_t nMask : vecMasks)
    {
        if (!IsEightBitMask(nMask))
            return false;
    }

    const int nWidth = (int)vecFields[kPixmapWidth];
    const int nHeight = (int)vecFields[kPixmapHeight];
    const size_t nBytesPerLine = vecFields[kBytesPerLine];
    const int nBytesPerPixel = (int)nBitsPerPixel / 8;
    const size_t nPixelsOffset = (size_t)vecFields[kHeaderSize] + (size_t)vecFields[kColorCount] * kColorEntrySize;
    // Lines may carry padding, so a line can be longer than its pixels but never shorter.
    if (nWidth <= 0 || nHeight <= 0 || nBytesPerLine < (size_t)nWidth * nBytesPerPixel ||
        vecData.size() < nPixelsOffset + nBytesPerLine * nHeight)
        return false;

    const bool bMsbFirst = vecFields[kByteOrder] == kMsbFirst;
    // The output is first touched here, so a refused dump leaves the caller's image unchanged.
    matImage.create(nHeight, nWidth, CV_8UC3);
    for (int y = 0; y < nHeight; y++)
    {
        const unsigned char* pLine = &vecData[nPixelsOffset + nBytesPerLine * y];
        cv::Vec3b* pOut = matImage.ptr<cv::Vec3b>(y);
        for (int x = 0; x < nWidth; x++)
        {
            const uint32_t nPixel = ReadPixel(pLine + (size_t)x * nBytesPerPixel, nBytesPerPixel, bMsbFirst);
            for (int c = 0; c < 3; c++)
                pOut[x][c] = (unsigned char)((nPixel & vecMasks[c]) >> MaskShift(vecMasks[c]));
        }
    }
    return true;
}
