#include "PictureHeader.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <climits>
#include <cstring>
#include <string>

namespace
{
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

// The signature without the string literal's terminating zero.
template <size_t nSize>
bool StartsWith(CFileWindow& file, const char (&szSignature)[nSize])
{
    const unsigned char* p = file.At(0, nSize - 1);
    return p != NULL && std::memcmp(p, szSignature, nSize - 1) == 0;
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

// ---- JPEG ----

// The frame headers: SOF0 to SOF15 but DHT (C4), JPG (C8) and DAC (CC).
bool IsStartOfFrame(unsigned char uMarker)
{
    return uMarker >= 0xc0 && uMarker <= 0xcf && uMarker != 0xc4 && uMarker != 0xc8 && uMarker != 0xcc;
}

// Markers without a length: TEM and the restart markers.
bool IsStandalone(unsigned char uMarker)
{
    return uMarker == 0x01 || (uMarker >= 0xd0 && uMarker <= 0xd7);
}

// Segments with a length that the decoder reads or skips before the frame header:
// DHT, DAC, DQT, DNL, DRI, APP0 to APP15, COM.
bool IsSkippedSegment(unsigned char uMarker)
{
    return uMarker == 0xc4 || uMarker == 0xcc || (uMarker >= 0xdb && uMarker <= 0xdd) ||
           (uMarker >= 0xe0 && uMarker <= 0xef) || uMarker == 0xfe;
}

// The next marker from nPos on, as the decoder finds it: bytes other than 0xFF are
// skipped (it warns about them), so are fill bytes 0xFF and a stuffed 0xFF 0x00.
bool NextJpegMarker(CFileWindow& file, size_t& nPos, unsigned char& uMarker)
{
    while (nPos < kMaxHeaderBytes)
    {
        const unsigned char* p = file.At(nPos++, 1);
        if (p == NULL)
            return false;
        if (*p != 0xff)
            continue;
        while ((p = file.At(nPos, 1)) != NULL && *p == 0xff)
            nPos++;
        if (p == NULL)
            return false;
        nPos++;
        if (*p != 0)
        {
            uMarker = *p;
            return true;
        }
    }
    return false;
}

// From the start-of-image marker through the segments up to the first frame header:
// length (2), precision (1), height (2), width (2). Anything the decoder would stop at
// (a second start of image, the scan or the end before a frame, an unknown marker)
// ends the walk without a size.
bool ReadJpegSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    size_t nPos = 2;
    unsigned char uMarker = 0;
    while (NextJpegMarker(file, nPos, uMarker))
    {
        if (IsStandalone(uMarker))
            continue;
        const unsigned char* p = file.At(nPos, IsStartOfFrame(uMarker) ? 7 : 2);
        if (p == NULL)
            return false;
        if (IsStartOfFrame(uMarker))
            return SetSize(ReadBigEndian(p + 5, 2), ReadBigEndian(p + 3, 2), nWidth, nHeight);
        const size_t nLength = ReadBigEndian(p, 2);
        if (!IsSkippedSegment(uMarker) || nLength < 2)
            return false;
        nPos += nLength;
    }
    return false;
}

// ---- WebP: a RIFF file whose first chunk is a lossy, lossless or extended stream ----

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

// ---- TIFF: width (256) and length (257) in the first directory, each once ----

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

// ---- BMP: the info header's size tells the width and height fields' size ----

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

// ---- Sun raster: magic, width, height, 4 bytes each ----

bool ReadSunRasterSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    const unsigned char* p = file.At(0, 12);
    return p != NULL && SetSize(ReadBigEndian(p + 4, 4), ReadBigEndian(p + 8, 4), nWidth, nHeight);
}

// ---- Text headers: PBM/PGM/PPM, PAM, PFM and Radiance HDR ----

// A text header read a byte at a time, no further than kMaxHeaderBytes. Each reader
// below takes the bytes as its decoder does, so that both find the same numbers; where
// the decoder would read something else (a sign, hexadecimal, a number too large) the
// reader gives up.
class CTextHeader
{
public:
    CTextHeader(CFileWindow& headerFile, size_t nStart) : file(headerFile), nPos(nStart) {}

    // The next byte, or -1 at the end of the file or of the header's room.
    int Next()
    {
        const unsigned char* p = nPos < kMaxHeaderBytes ? file.At(nPos, 1) : NULL;
        nPos += p != NULL ? 1 : 0;
        return p != NULL ? *p : -1;
    }

    // Bytes up to the next '\n' or '\r', which ends it; false at the end of the file.
    bool SkipLine()
    {
        int c;
        do
            c = Next();
        while (c >= 0 && c != '\n' && c != '\r');
        return c >= 0;
    }

    // The line up to its '\n', which is not kept; false when it is longer than nMax.
    bool Line(std::string& strLine, size_t nMax)
    {
        strLine.clear();
        for (int c = Next(); c != '\n'; c = Next())
        {
            if (c < 0 || strLine.size() >= nMax)
                return false;
            strLine += (char)c;
        }
        return true;
    }

private:
    CFileWindow& file;
    size_t nPos;
};

bool IsSpace(int c)
{
    return c >= 0 && std::isspace(c);
}

bool IsDigit(int c)
{
    return c >= 0 && std::isdigit(c);
}

// A number of plain digits up to INT_MAX.
bool Digits(const std::string& strDigits, unsigned& nValue)
{
    nValue = 0;
    for (char ch : strDigits)
    {
        if (!IsDigit((unsigned char)ch))
            return false;
        nValue = nValue * 10 + (unsigned)(ch - '0');
        if (nValue > INT_MAX)
            return false;
    }
    return !strDigits.empty();
}

// A number of a PBM/PGM/PPM header: white space and comments from '#' to the end of the
// line before it, digits, and the byte after them, which it takes too.
bool PnmNumber(CTextHeader& header, unsigned& nValue)
{
    int c = header.Next();
    while (!IsDigit(c))
    {
        if (c == '#')
        {
            if (!header.SkipLine())
                return false;
            c = header.Next();
        }
        else if (IsSpace(c))
        {
            while (IsSpace(c))
                c = header.Next();
        }
        else
            return false;
    }
    std::string strDigits;
    for (; IsDigit(c) && strDigits.size() < 11; c = header.Next())
        strDigits += (char)c;
    return Digits(strDigits, nValue);
}

// "P1" to "P6", then width and height.
bool ReadPnmSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    CTextHeader header(file, 2);
    unsigned nPnmWidth = 0, nPnmHeight = 0;
    return PnmNumber(header, nPnmWidth) && PnmNumber(header, nPnmHeight) &&
           SetSize(nPnmWidth, nPnmHeight, nWidth, nHeight);
}

// One line of a PAM header: a keyword of at most 8 characters after white space, then
// its value after white space (which may span line ends) up to the end of the line; or
// a comment, strKey left empty. False for anything the decoder refuses.
bool PamLine(CTextHeader& header, std::string& strKey, std::string& strValue)
{
    static const char* const kKeys[] = {"ENDHDR", "HEIGHT", "WIDTH", "DEPTH", "MAXVAL", "TUPLTYPE"};
    strKey.clear();
    strValue.clear();
    int c;
    do
        c = header.Next();
    while (IsSpace(c));
    if (c == '#')
        return header.SkipLine();
    for (; c >= 0 && !IsSpace(c) && strKey.size() < 8; c = header.Next())
        strKey += (char)c;
    if (!IsSpace(c) || std::find(std::begin(kKeys), std::end(kKeys), strKey) == std::end(kKeys))
        return false;
    if (c == '\n' || c == '\r')
        return true;
    do
        c = header.Next();
    while (IsSpace(c));
    for (; c >= 0 && c != '\n' && c != '\r' && strValue.size() < 255; c = header.Next())
        strValue += (char)c;
    return c == '\n' || c == '\r';
}

// "P7" and a line end, then lines up to ENDHDR with WIDTH and HEIGHT once each, their
// values plain digits (the decoder would also take a sign, octal or hexadecimal).
bool ReadPamSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    CTextHeader header(file, 2);
    const int c = header.Next();
    if (c != '\n' && c != '\r')
        return false;
    unsigned nValues[2] = {0, 0};
    bool bFound[2] = {false, false};
    std::string strKey, strValue;
    while (PamLine(header, strKey, strValue))
    {
        if (strKey == "ENDHDR")
            return bFound[0] && bFound[1] && SetSize(nValues[0], nValues[1], nWidth, nHeight);
        const int i = strKey == "WIDTH" ? 0 : strKey == "HEIGHT" ? 1 : -1;
        if (i < 0)
            continue;
        while (!strValue.empty() && IsSpace((unsigned char)strValue.back()))
            strValue.pop_back();
        if (bFound[i] || !Digits(strValue, nValues[i]))
            return false;
        bFound[i] = true;
    }
    return false;
}

// A number of a PFM header: the bytes up to one white space, which it takes too.
bool PfmNumber(CTextHeader& header, unsigned& nValue)
{
    std::string strDigits;
    for (int c = header.Next(); !IsSpace(c); c = header.Next())
    {
        if (c < 0 || strDigits.size() > 11)
            return false;
        strDigits += (char)c;
    }
    return Digits(strDigits, nValue);
}

// "PF" or "Pf" and a line end, then width and height, each ended by one white space.
bool ReadPfmSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    CTextHeader header(file, 2);
    unsigned nPfmWidth = 0, nPfmHeight = 0;
    return header.Next() == '\n' && PfmNumber(header, nPfmWidth) && PfmNumber(header, nPfmHeight) &&
           SetSize(nPfmWidth, nPfmHeight, nWidth, nHeight);
}

// Lines up to "FORMAT=32-bit_rle_rgbe", an empty line, then "-Y height +X width". The
// decoder reads lines in pieces of 127 characters, and its versions differ in what may
// follow the format line: a longer line, another line after it or a size line written
// otherwise could be read in two ways and is refused.
bool ReadHdrSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    const size_t kMaxLine = 126;
    CTextHeader header(file, 0);
    std::string strLine;
    do
    {
        if (!header.Line(strLine, kMaxLine) || strLine.empty())
            return false;
    } while (strLine != "FORMAT=32-bit_rle_rgbe");
    if (!header.Line(strLine, kMaxLine) || !strLine.empty() || !header.Line(strLine, kMaxLine) ||
        strLine.compare(0, 3, "-Y ") != 0)
        return false;
    const size_t nX = strLine.find(" +X ");
    unsigned nHdrWidth = 0, nHdrHeight = 0;
    return nX != std::string::npos && Digits(strLine.substr(3, nX - 3), nHdrHeight) &&
           Digits(strLine.substr(nX + 4), nHdrWidth) && SetSize(nHdrWidth, nHdrHeight, nWidth, nHeight);
}

// Two characters, then white space, as the decoders ask of a text signature.
bool StartsWithWord(CFileWindow& file, const char* szSignature)
{
    const unsigned char* p = file.At(0, 3);
    return p != NULL && p[0] == szSignature[0] && p[1] == szSignature[1] && std::isspace(p[2]);
}

// A DICOM file may begin with any 128 bytes, "DICM" after them: the decoders would take
// it for DICOM if the decoder of the format its first bytes name turned it down.
bool IsDicom(CFileWindow& file)
{
    const unsigned char* p = file.At(128, 4);
    return p != NULL && std::memcmp(p, "DICM", 4) == 0;
}
}

bool ReadPictureHeaderSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    if (IsDicom(file))
        return false;
    if (StartsWith(file, "\x89PNG\r\n\x1a\n"))
        return ReadPngSize(file, nWidth, nHeight);
    if (StartsWith(file, "\xff\xd8\xff"))
        return ReadJpegSize(file, nWidth, nHeight);
    if (StartsWith(file, "RIFF"))
        return ReadWebpSize(file, nWidth, nHeight);
    if (StartsWith(file, "II*\0") || StartsWith(file, "MM\0*"))
        return ReadTiffSize(file, nWidth, nHeight);
    if (StartsWith(file, "BM"))
        return ReadBmpSize(file, nWidth, nHeight);
    if (StartsWith(file, "\x59\xa6\x6a\x95"))
        return ReadSunRasterSize(file, nWidth, nHeight);
    if (StartsWith(file, "#?RGBE") || StartsWith(file, "#?RADIANCE"))
        return ReadHdrSize(file, nWidth, nHeight);
    for (const char* szPnm : {"P1", "P2", "P3", "P4", "P5", "P6"})
    {
        if (StartsWithWord(file, szPnm))
            return ReadPnmSize(file, nWidth, nHeight);
    }
    if (StartsWithWord(file, "P7"))
        return ReadPamSize(file, nWidth, nHeight);
    if (StartsWithWord(file, "PF") || StartsWithWord(file, "Pf"))
        return ReadPfmSize(file, nWidth, nHeight);
    return false;
}
