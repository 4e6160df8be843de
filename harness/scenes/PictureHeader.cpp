#include "PictureHeader.h"

#include <cctype>
#include <cstring>

#include "HeaderFormats.h"

namespace
{
// The signature without the string literal's terminating zero.
template <size_t nSize>
bool StartsWith(CFileWindow& file, const char (&szSignature)[nSize])
{
    const unsigned char* p = file.At(0, nSize - 1);
    return p != NULL && std::memcmp(p, szSignature, nSize - 1) == 0;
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
