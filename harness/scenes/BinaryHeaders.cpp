// The header readers of the binary formats but JPEG: PNG, WebP, TIFF, BMP, Sun raster.
#include <climits>
#include <cstring>

#include "HeaderFormats.h"

unsigned ReadBigEndian(const unsigned char* p, int nBytes)
{
    unsigned nValue = 0;
    for (int i = 0; i < nBytes; i++)
        nValue = (nValue << 8) | p[i];
    return nValue;
}

unsigned ReadLittleEndian(const unsigned char* p, int nBytes)
{
    unsigned nValue = 0;
    for (int i = nBytes - 1; i >= 0; i--)
        nValue = (nValue << 8) | p[i];
    return nValue;
}

bool SetSize(unsigned nFileWidth, unsigned nFileHeight, int& nWidth, int& nHeight)
{
    if (nFileWidth > INT_MAX || nFileHeight > INT_MAX)
        return false;
    nWidth = (int)nFileWidth;
    nHeight = (int)nFileHeight;
    return true;
}

// The signature, then the first chunk, which must be IHDR: width and height, 4 bytes each.
bool ReadPngSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    const unsigned char* p = file.At(0, 24);
    return p != NULL && std::memcmp(p + 12, "IHDR", 4) == 0 &&
           SetSize(ReadBigEndian(p + 16, 4), ReadBigEndian(p + 20, 4), nWidth, nHeight);
}

// WebP: a RIFF file whose first chunk is a lossy, lossless or extended stream.
bool ReadWebpSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    const unsigned char* p = file.At(0, 30);
    if (p == NULL || std::memcmp(p + 8, "WEBP", 4) != 0)
        return false;
    if (std::memcmp(p + 12, "VP8 ", 4) == 0 && std::memcmp(p + 23, "\x9d\x01\x2a", 3) == 0)
        return SetSize(ReadLittleEndian(p + 26, 2) & 0x3fff, ReadLittleEndian(p + 28, 2) & 0x3fff, nWidth, nHeight);
    if (std::memcmp(p + 12, "VP8L", 4) == 0 && p[20] == 0x2f)
    {
        const unsigned nBits = ReadLittleEndian(p + 21, 4);
        return SetSize((nBits & 0x3fff) + 1, ((nBits >> 14) & 0x3fff) + 1, nWidth, nHeight);
    }
    if (std::memcmp(p + 12, "VP8X", 4) == 0)
        return SetSize(ReadLittleEndian(p + 24, 3) + 1, ReadLittleEndian(p + 27, 3) + 1, nWidth, nHeight);
    return false;
}

// TIFF: width (256) and length (257) in the first directory, each once.
bool ReadTiffSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    const unsigned char* p = file.At(0, 8);
    if (p == NULL)
        return false;
    const bool bBig = p[0] == 'M';
    auto read = [bBig](const unsigned char* pAt, int nBytes)
    { return bBig ? ReadBigEndian(pAt, nBytes) : ReadLittleEndian(pAt, nBytes); };
    size_t nPos = read(p + 4, 4);
    if ((p = file.At(nPos, 2)) == NULL)
        return false;
    const unsigned nEntries = read(p, 2);
    unsigned nValues[2] = {0, 0};
    int nFound[2] = {0, 0};
    for (unsigned i = 0; i < nEntries; i++)
    {
        if ((p = file.At(nPos + 2 + 12 * (size_t)i, 12)) == NULL)
            return false;
        const unsigned nTag = read(p, 2);
        if (nTag != 256 && nTag != 257)
            continue;
        const unsigned nType = read(p + 2, 2);
        if ((nType != 3 && nType != 4) || read(p + 4, 4) != 1)
            return false;  // a size as another type or as several values: not read
        nValues[nTag - 256] = read(p + 8, nType == 3 ? 2 : 4);
        nFound[nTag - 256]++;
    }
    return nFound[0] == 1 && nFound[1] == 1 && SetSize(nValues[0], nValues[1], nWidth, nHeight);
}

// BMP: the info header's size tells the width and height fields' size.
bool ReadBmpSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    const unsigned char* p = file.At(0, 26);
    if (p == NULL)
        return false;
    const unsigned nInfoSize = ReadLittleEndian(p + 14, 4);
    if (nInfoSize == 12)
        return SetSize(ReadLittleEndian(p + 18, 2), ReadLittleEndian(p + 20, 2), nWidth, nHeight);
    if (nInfoSize < 36)
        return false;
    // The height is negative for rows stored from the top.
    const int nBmpHeight = (int)ReadLittleEndian(p + 22, 4);
    return nBmpHeight != INT_MIN &&
           SetSize(ReadLittleEndian(p + 18, 4), (unsigned)(nBmpHeight < 0 ? -nBmpHeight : nBmpHeight), nWidth,
                   nHeight);
}

// Sun raster: magic, width, height, 4 bytes each.
bool ReadSunRasterSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    const unsigned char* p = file.At(0, 12);
    return p != NULL && SetSize(ReadBigEndian(p + 4, 4), ReadBigEndian(p + 8, 4), nWidth, nHeight);
}
