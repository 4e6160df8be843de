/*
 * Builds picture files whose headers, checksums or lengths disagree with their contents, so that
 * tests can see how the loader treats them. For the binary formats a tiny or default picture goes
 * through the OpenCV encoder or is read from disk, then fixed byte offsets are overwritten in
 * memory and the result is written to strPath. The text formats need no encoder: their headers are
 * put together as strings. Where a layout is checked, ASSERT only leaves the function it stands
 * in, so a caller must look for a fatal failure before it uses the file.
 */
#include "ForgedPictures.h"

#include <zlib.h>

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "PictureFile.h"
#include "TestSupport.h"

namespace
{
// A failed encode is recorded but does not stop the caller, since a function that returns a value
// cannot use ASSERT. The patching code then works on whatever bytes came back.
std::string Encoded(const std::string& strType, const cv::Mat& image, const std::vector<int>& vecParams = {})
{
    std::vector<uchar> vecBytes;
    EXPECT_TRUE(cv::imencode(strType, image, vecBytes, vecParams)) << strType;
    return std::string(vecBytes.begin(), vecBytes.end());
}

cv::Mat DefaultPicture()
{
    return cv::imread(PicturePath(), cv::IMREAD_COLOR);
}

// Four rows and six columns, so 6 wide and 4 high. MakeForgedHdr searches for exactly this size in
// the encoded text.
cv::Mat SmallPicture()
{
    return cv::Mat(4, 6, CV_8UC3, cv::Scalar(10, 20, 30));
}

// Overwrites nBytes bytes in place, highest first: 8000 (0x1f40) in two bytes gives 1f 40. The
// string must already reach nAt + nBytes, and bits of nValue above nBytes bytes are dropped.
void PutBigEndian(std::string& strBytes, size_t nAt, uint32_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        strBytes[nAt + i] = (char)(nValue >> (8 * (nBytes - 1 - i)));
}

// The same in the other byte order: 8000 in two bytes gives 40 1f.
void PutLittleEndian(std::string& strBytes, size_t nAt, uint32_t nValue, int nBytes)
{
    for (int i = 0; i < nBytes; i++)
        strBytes[nAt + i] = (char)(nValue >> (8 * i));
}

// A PNG chunk: length, type, data, checksum over type and data.
std::string PngChunk(const std::string& strType, const std::string& strData, bool bGoodChecksum = true)
{
    std::string strChunk(4, '\0');
    // The length counts the data alone, not the type or the checksum.
    PutBigEndian(strChunk, 0, (uint32_t)strData.size(), 4);
    strChunk += strType + strData;
    // Skips the four length bytes, which the checksum does not cover.
    const uLong nCrc = crc32(0, (const Bytef*)strChunk.data() + 4, (uInt)(strChunk.size() - 4));
    strChunk += std::string(4, '\0');
    // Flipping the lowest bit gives a checksum that is sure to differ from the right one.
    PutBigEndian(strChunk, strChunk.size() - 4, (uint32_t)(bGoodChecksum ? nCrc : nCrc ^ 1), 4);
    return strChunk;
}

// A JPEG segment: marker, length (which counts itself) and data.
std::string JpegSegment(unsigned char uMarker, const std::string& strData)
{
    // The two zeros hold the place of the length, which the next line fills in. It has 16 bits, so
    // strData may have at most 65533 bytes.
    std::string strSegment = {'\xff', (char)uMarker, 0, 0};
    PutBigEndian(strSegment, 2, (uint32_t)strData.size() + 2, 2);
    return strSegment + strData;
}

// A text header for the forged size, then a few bytes of data.
void WriteTextHeader(const std::string& strPath, const std::string& strHeader)
{
    WriteFileText(strPath, strHeader + std::string(64, '\x20'));
}

// The JPEG with its segments after the start of image.
void WriteJpegWithPrefix(const std::string& strPath, const std::string& strPrefix)
{
    // The forged file is written to strPath first, read back and then overwritten. The cut after
    // two bytes keeps the start of image marker in front of the prefix.
    MakeForgedJpeg(strPath);
    const std::string strBytes = ReadFileText(strPath);
    WriteFileText(strPath, strBytes.substr(0, 2) + strPrefix + strBytes.substr(2));
}

// The marker, then an APP1 segment of the largest length, whose data holds a frame
// header of 320 x 240 where a walk that reads a length after the marker lands: at 2
// (the marker's place) + 2 + the APP1 marker's two bytes read as a length.
void WriteJpegBehindMarker(const std::string& strPath, unsigned char uMarker)
{
    const size_t nLanding = 2 + 2 + 0xffe1;
    // Where the APP1 data begins in the finished file: start of image (2), the bare marker (2),
    // then the APP1 marker and its length (4).
    const size_t nDataStart = 2 + 2 + 4;
    // The landing place is byte 65509 of the file, so 65501 within the data. With 65533 bytes the
    // data reaches beyond it, and the length field becomes 0xffff.
    std::string strData(0xffff - 2, '\0');
    const std::string strFakeFrame = "\xff\xc0\x00\x11\x08\x00\xf0\x01\x40";
    strData.replace(nLanding - nDataStart, strFakeFrame.size(), strFakeFrame);
    WriteJpegWithPrefix(strPath, std::string{'\xff', (char)uMarker} + JpegSegment(0xe1, strData));
}
}

void MakeForgedPng(const std::string& strPath)
{
    std::string strBytes = Encoded(".png", SmallPicture());
    // The header chunk starts after the 8-byte signature: length, "IHDR", width, height, ...
    PutBigEndian(strBytes, 16, kForgedWidth, 4);
    PutBigEndian(strBytes, 20, kForgedHeight, 4);
    // The checksum covers the type and the 13 header bytes, 17 from offset 12, and sits right
    // behind them at 29. It must be computed after both sizes are in place, or the decoder would
    // meet a bad checksum instead of a huge size.
    PutBigEndian(strBytes, 29, (uint32_t)crc32(0, (const Bytef*)strBytes.data() + 12, 17), 4);
    WriteFileText(strPath, strBytes);
}

void MakeForgedPpm(const std::string& strPath)
{
    WriteTextHeader(strPath, "P6\n# forged\n" + std::to_string(kForgedWidth) + " " + std::to_string(kForgedHeight) +
                                 "\n255\n");
}

void MakeForgedPgm(const std::string& strPath)
{
    WriteTextHeader(strPath, "P5 " + std::to_string(kForgedWidth) + "\n" + std::to_string(kForgedHeight) + " 255\n");
}

void MakeForgedPbm(const std::string& strPath)
{
    WriteTextHeader(strPath, "P4\n" + std::to_string(kForgedWidth) + " " + std::to_string(kForgedHeight) + "\n");
}

void MakeForgedPam(const std::string& strPath)
{
    WriteTextHeader(strPath, "P7\nWIDTH " + std::to_string(kForgedWidth) + "\nHEIGHT " +
                                 std::to_string(kForgedHeight) + "\nDEPTH 3\nMAXVAL 255\nTUPLTYPE RGB\nENDHDR\n");
}

void MakeForgedPfm(const std::string& strPath)
{
    WriteTextHeader(strPath, "PF\n" + std::to_string(kForgedWidth) + " " + std::to_string(kForgedHeight) + "\n-1.0\n");
}

void MakeForgedPpmBehindCommentSign(const std::string& strPath)
{
    // A reader that skips from '#' to the end of the line would see a harmless 8 x 1 picture with
    // a maximum of 255.
    WriteTextHeader(strPath, "P6\n8#7000000\n1 255\n");
}

void MakePamWithDicomMark(const std::string& strPath)
{
    std::string strHeader = "P7\nWIDTH 4\nHEIGHT 4\nDEPTH 3\nMAXVAL 255\n#";
    // The header so far has 40 bytes, so 88 filler bytes put the mark at 128. Filler and mark
    // belong to one comment line, which leaves the PAM header valid.
    strHeader += std::string(128 - strHeader.size(), 'x') + "DICM\nENDHDR\n";
    // 4 x 4 pixels of 3 bytes take 48 bytes, so the PAM data is complete.
    WriteFileText(strPath, strHeader + std::string(48, '\x20'));
}

void MakeForgedBmp(const std::string& strPath)
{
    std::string strBytes = Encoded(".bmp", SmallPicture());
    PutLittleEndian(strBytes, 18, kForgedWidth, 4);
    PutLittleEndian(strBytes, 22, kForgedHeight, 4);
    WriteFileText(strPath, strBytes);
}

// The width (256) and length (257) entries of the first directory, as little-endian
// SHORT or LONG values.
void MakeForgedTiff(const std::string& strPath)
{
    std::string strBytes = Encoded(".tiff", SmallPicture());
    ASSERT_EQ("II*", strBytes.substr(0, 3)) << "the encoder now writes big-endian TIFF";
    // Reads a little-endian number by starting at its last byte, the highest.
    auto read = [&strBytes](size_t nAt, int nBytes)
    {
        uint32_t nValue = 0;
        for (int i = nBytes - 1; i >= 0; i--)
            nValue = (nValue << 8) | (unsigned char)strBytes[nAt + i];
        return nValue;
    };
    // Bytes 4 to 7 hold the offset of the first directory: a two-byte entry count, then entries of
    // 12 bytes with tag (2), type (2), count (4) and value (4).
    const size_t nDirectory = read(4, 4);
    int nPatched = 0;
    for (uint32_t i = 0; i < read(nDirectory, 2); i++)
    {
        const size_t nEntry = nDirectory + 2 + 12 * i;
        const uint32_t nTag = read(nEntry, 2);
        if (nTag != 256 && nTag != 257)
            continue;
        // Type 3 is SHORT, whose value fills only the first two bytes of the field. Both forged
        // sizes fit in 16 bits.
        PutLittleEndian(strBytes, nEntry + 8, nTag == 256 ? kForgedWidth : kForgedHeight,
                        read(nEntry + 2, 2) == 3 ? 2 : 4);
        nPatched++;
    }
    // Without both entries the file would not state the forged size.
    ASSERT_EQ(2, nPatched);
    WriteFileText(strPath, strBytes);
}

void MakeForgedHdr(const std::string& strPath)
{
    cv::Mat radiance;
    SmallPicture().convertTo(radiance, CV_32FC3, 1.0 / 255);
    std::string strBytes = Encoded(".hdr", radiance);
    const std::string strSize = "-Y 4 +X 6\n";
    const size_t nAt = strBytes.find(strSize);
    ASSERT_NE(std::string::npos, nAt) << "no size line in the encoded header";
    // The new line is longer than the old one, which moves the pixels back; this works because the
    // header is text without offsets. Height comes first here.
    strBytes.replace(nAt, strSize.size(),
                     "-Y " + std::to_string(kForgedHeight) + " +X " + std::to_string(kForgedWidth) + "\n");
    WriteFileText(strPath, strBytes);
}

// A lossy stream: its frame holds width and height, 14 bits each, at 26 and 28.
void MakeForgedWebp(const std::string& strPath)
{
    std::string strBytes = Encoded(".webp", SmallPicture(), {cv::IMWRITE_WEBP_QUALITY, 90});
    ASSERT_EQ("VP8 ", strBytes.substr(12, 4));
    // Both sizes fit in 14 bits, so the two scaling bits above each become zero.
    PutLittleEndian(strBytes, 26, kForgedWidth, 2);
    PutLittleEndian(strBytes, 28, kForgedHeight, 2);
    WriteFileText(strPath, strBytes);
}

// A lossless stream: width - 1 and height - 1 in 14 bits each after its signature byte.
void MakeForgedLosslessWebp(const std::string& strPath)
{
    // A quality above 100 makes the encoder write a lossless stream.
    std::string strBytes = Encoded(".webp", SmallPicture(), {cv::IMWRITE_WEBP_QUALITY, 101});
    ASSERT_EQ("VP8L", strBytes.substr(12, 4));
    const uint32_t nBits = (unsigned char)strBytes[21] | (unsigned char)strBytes[22] << 8 |
                           (unsigned char)strBytes[23] << 16 | (uint32_t)(unsigned char)strBytes[24] << 24;
    // The size takes the low 28 bits: 7999 | 6999 << 14 is 0x6d5df3f. The mask keeps the top four
    // bits, alpha flag and version, as encoded.
    PutLittleEndian(strBytes, 21,
                    (nBits & 0xf0000000u) | (uint32_t)(kForgedWidth - 1) | (uint32_t)(kForgedHeight - 1) << 14, 4);
    WriteFileText(strPath, strBytes);
}

void MakeForgedSunRaster(const std::string& strPath)
{
    std::string strBytes = Encoded(".ras", SmallPicture());
    PutBigEndian(strBytes, 4, kForgedWidth, 4);
    PutBigEndian(strBytes, 8, kForgedHeight, 4);
    WriteFileText(strPath, strBytes);
}

void MakeForgedJpeg(const std::string& strPath)
{
    std::string strBytes = ReadFileText(PicturePath());
    const size_t nFrame = strBytes.find("\xff\xc0");
    ASSERT_NE(std::string::npos, nFrame) << "the default picture has no baseline frame header";
    // Marker (2), length (2) and sample precision (1) come first, then height before width.
    PutBigEndian(strBytes, nFrame + 5, kForgedHeight, 2);
    PutBigEndian(strBytes, nFrame + 7, kForgedWidth, 2);
    WriteFileText(strPath, strBytes);
}

void MakeForgedJpegBehindMetadata(const std::string& strPath)
{
    std::string strPrefix;
    // Each segment takes 60004 bytes with its marker and length, 1200080 in all. The fill values 0
    // to 19 never look like a marker.
    for (int i = 0; i < 20; i++)
        strPrefix += JpegSegment(0xe2, std::string(60000, (char)i));
    WriteJpegWithPrefix(strPath, strPrefix);
}

void MakeForgedJpegBehindRestartMarker(const std::string& strPath)
{
    WriteJpegBehindMarker(strPath, 0xd0);
}

void MakeForgedJpegBehindTemMarker(const std::string& strPath)
{
    WriteJpegBehindMarker(strPath, 0x01);
}

// The text chunk goes right after the header chunk: signature (8) and IHDR (25).
void MakePngWithBadTextChecksum(const std::string& strPath)
{
    std::string strBytes = Encoded(".png", DefaultPicture());
    strBytes.insert(33, PngChunk("tEXt", std::string("Comment") + '\0' + "a koala", false));
    WriteFileText(strPath, strBytes);
}

void MakePngWithTrailingBytes(const std::string& strPath, long long nBeyondLimit)
{
    const std::string strBytes = Encoded(".png", DefaultPicture());
    const long long nLimit = MaxPictureFileBytes(320LL * 240);
    // The file ends up nLimit + nBeyondLimit bytes long. That sum must not be below the encoded
    // size, or the cast would turn a negative count into a huge one.
    WriteFileText(strPath, strBytes + std::string((size_t)(nLimit + nBeyondLimit - (long long)strBytes.size()), '\0'));
}

void MakePngWithExtraImageData(const std::string& strPath)
{
    std::string strBytes = Encoded(".png", DefaultPicture());
    // The end chunk has no data, so it is 12 bytes: length, type and checksum.
    const std::string strEnd = strBytes.substr(strBytes.size() - 12);
    ASSERT_EQ("IEND", strEnd.substr(4, 4));
    strBytes.resize(strBytes.size() - 12);
    const std::string strChunk = PngChunk("IDAT", std::string(1 << 20, '\0'));
    // Stops at the first chunk that passes the limit; the end chunk then adds 12 bytes more.
    while ((long long)strBytes.size() <= MaxPictureFileBytes(320LL * 240))
        strBytes += strChunk;
    WriteFileText(strPath, strBytes + strEnd);
}

void MakeJpeg2000(const std::string& strPath)
{
    WriteFileText(strPath, Encoded(".jp2", DefaultPicture()));
}
