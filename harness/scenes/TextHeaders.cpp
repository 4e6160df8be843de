// The header readers of the text headers: PBM/PGM/PPM, PAM, PFM and Radiance HDR.
#include <algorithm>
#include <cctype>
#include <climits>
#include <iterator>
#include <string>

#include "HeaderFormats.h"
#include "PictureHeader.h"

namespace
{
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
}

// "P1" to "P6", then width and height.
bool ReadPnmSize(CFileWindow& file, int& nWidth, int& nHeight)
{
    CTextHeader header(file, 2);
    unsigned nPnmWidth = 0, nPnmHeight = 0;
    return PnmNumber(header, nPnmWidth) && PnmNumber(header, nPnmHeight) &&
           SetSize(nPnmWidth, nPnmHeight, nWidth, nHeight);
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
