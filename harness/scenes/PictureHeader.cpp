#include "PictureHeader.h"

#include <cstring>

namespace
{
unsigned ReadBigEndian(const unsigned char* p, int nBytes)
{
    unsigned nValue = 0;
    for (int i = 0; i < nBytes; i++)
        nValue = (nValue << 8) | p[i];
    return nValue;
}

// The signature, then the first chunk, which must be IHDR: width and height, 4 bytes each.
bool ReadPngSize(const unsigned char* pBytes, size_t nBytes, int& nWidth, int& nHeight)
{
    static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (nBytes < 24 || std::memcmp(pBytes, kSignature, 8) != 0 || std::memcmp(pBytes + 12, "IHDR", 4) != 0)
        return false;
    const unsigned nPngWidth = ReadBigEndian(pBytes + 16, 4);
    const unsigned nPngHeight = ReadBigEndian(pBytes + 20, 4);
    if (nPngWidth > 0x7fffffffu || nPngHeight > 0x7fffffffu)
        return false;
    nWidth = (int)nPngWidth;
    nHeight = (int)nPngHeight;
    return true;
}

// The start-of-frame markers C0 to CF, except C4 (Huffman tables), C8 (reserved) and
// CC (arithmetic coding conditioning), carry the frame's height and width.
bool IsStartOfFrame(unsigned char uMarker)
{
    return uMarker >= 0xc0 && uMarker <= 0xcf && uMarker != 0xc4 && uMarker != 0xc8 && uMarker != 0xcc;
}

// After the start-of-image marker, segments of marker and length up to the frame header:
// length (2), precision (1), height (2), width (2).
bool ReadJpegSize(const unsigned char* pBytes, size_t nBytes, int& nWidth, int& nHeight)
{
    if (nBytes < 4 || pBytes[0] != 0xff || pBytes[1] != 0xd8)
        return false;
    size_t nPos = 2;
    while (nPos + 4 <= nBytes)
    {
        if (pBytes[nPos] != 0xff)
            return false;
        const unsigned char uMarker = pBytes[nPos + 1];
        if (uMarker == 0xff)
        {
            nPos++;  // fill byte
            continue;
        }
        const size_t nLength = ReadBigEndian(pBytes + nPos + 2, 2);
        if (IsStartOfFrame(uMarker))
        {
            if (nPos + 9 > nBytes)
                return false;
            nHeight = (int)ReadBigEndian(pBytes + nPos + 5, 2);
            nWidth = (int)ReadBigEndian(pBytes + nPos + 7, 2);
            return true;
        }
        if (uMarker == 0xd9 || uMarker == 0xda || nLength < 2)
            return false;  // end of image or scan data before any frame header
        nPos += 2 + nLength;
    }
    return false;
}
}

bool ReadPictureHeaderSize(const unsigned char* pBytes, size_t nBytes, int& nWidth, int& nHeight)
{
    return ReadPngSize(pBytes, nBytes, nWidth, nHeight) || ReadJpegSize(pBytes, nBytes, nWidth, nHeight);
}
