// The JPEG header reader: the markers walked as the decoder walks them.
#include "HeaderFormats.h"
#include "PictureHeader.h"

namespace
{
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
