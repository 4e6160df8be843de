// Reading a picture again: the performance test reads its picture for every experiment,
// and a file read again must give what the decoder gives for the file as it is then,
// however often it was read before.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "CvHandles.h"
#include "ForgedPictures.h"
#include "PictureCache.h"
#include "PictureFile.h"
#include "TestSupport.h"

namespace
{
// The pixels of a read, which it releases.
cv::Mat TakePixels(CPictureRead read)
{
    const CImagePtr pImg(read.pImg);
    read.pImg = NULL;
    return pImg ? cv::cvarrToMat(pImg.get()).clone() : cv::Mat();
}

bool SamePixels(const cv::Mat& matA, const cv::Mat& matB)
{
    return matA.size == matB.size && matA.type() == matB.type() &&
           cv::norm(matA.reshape(1), matB.reshape(1), cv::NORM_INF) == 0;
}

// What the decoder itself makes of the file now, as ReadPicture promises it.
cv::Mat Decoded(const std::string& strPath, int nFlags)
{
    return cv::imread(strPath, (nFlags == kLoadGray ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR) |
                                   cv::IMREAD_IGNORE_ORIENTATION);
}
}

TEST(ReadPictureAgain, GivesTheDecodersPixelsEveryTimeForEitherFlag)
{
    const CScratchDirectory dir;
    const std::string strPath = dir.File("Koala.jpg");
    CPictureCache cache;
    for (int nFlags : {kLoadColor, kLoadGray, kLoadColor})
    {
        for (int nRead = 0; nRead < 3; nRead++)
        {
            const CPictureRead read = ReadPicture(strPath.c_str(), nFlags, &cache);
            const CImagePtr pImg(read.pImg);
            ASSERT_EQ(kPictureLoaded, read.fault);
            EXPECT_FALSE(read.bDamaged);
            EXPECT_TRUE(SamePixels(Decoded(strPath, nFlags), cv::cvarrToMat(pImg.get())))
                << "flags " << nFlags << ", read " << nRead;
        }
    }
}

TEST(ReadPictureAgain, FollowsTheFileWhenItsBytesChange)
{
    const CScratchDirectory dir;
    const std::string strPath = dir.File("picture.png");
    cv::Mat matFirst(40, 60, CV_8UC3, cv::Scalar(10, 20, 30));
    cv::Mat matSecond = matFirst.clone();
    CPictureCache cache;
    matSecond.at<cv::Vec3b>(17, 23) = cv::Vec3b(200, 1, 2);
    ASSERT_TRUE(cv::imwrite(strPath, matFirst));
    EXPECT_TRUE(SamePixels(matFirst, TakePixels(ReadPicture(strPath.c_str(), kLoadColor, &cache))));
    // One pixel more in the same name and the same size: the new pixels, not the kept ones.
    ASSERT_TRUE(cv::imwrite(strPath, matSecond));
    EXPECT_TRUE(SamePixels(matSecond, TakePixels(ReadPicture(strPath.c_str(), kLoadColor, &cache))));
    // And the first picture back again.
    ASSERT_TRUE(cv::imwrite(strPath, matFirst));
    EXPECT_TRUE(SamePixels(matFirst, TakePixels(ReadPicture(strPath.c_str(), kLoadColor, &cache))));
}

TEST(ReadPictureAgain, ReportsADamagedFileAtEveryRead)
{
    const CScratchDirectory dir;
    const std::string strBytes = ReadFileText(PicturePath());
    const std::string strPath = dir.File("truncated.jpg");
    WriteFileText(strPath, strBytes.substr(0, strBytes.size() / 2));
    CPictureCache cache;
    for (int nRead = 0; nRead < 3; nRead++)
    {
        const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor, &cache);
        const CImagePtr pImg(read.pImg);
        EXPECT_EQ(kPictureLoaded, read.fault);
        EXPECT_TRUE(read.bDamaged) << "read " << nRead;
    }
    // The whole file again under the same name: no longer damaged.
    WriteFileText(strPath, strBytes);
    const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor, &cache);
    EXPECT_FALSE(read.bDamaged);
    EXPECT_TRUE(SamePixels(Decoded(strPath, kLoadColor), TakePixels(read)));
}

TEST(ReadPictureAgain, ARemovedFileIsUnreadableEvenAfterAGoodRead)
{
    const CScratchDirectory dir;
    const std::string strPath = dir.File("Koala.jpg");
    CPictureCache cache;
    ASSERT_FALSE(TakePixels(ReadPicture(strPath.c_str(), kLoadColor, &cache)).empty());
    ASSERT_EQ(0, std::remove(strPath.c_str()));
    const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor, &cache);
    EXPECT_EQ(kPictureUnreadable, read.fault);
    EXPECT_EQ(nullptr, read.pImg);
}

// A text chunk with a wrong checksum makes the decoder warn at every decode, about the
// same chunk in the same words, and give the whole picture: the picture is kept, and
// every read still says that the file is damaged.
TEST(ReadPictureAgain, KeepsAPictureWhoseDecoderWarnsTheSameEveryTime)
{
    const CScratchDirectory dir;
    const std::string strPath = dir.File("Koala.jpg");
    MakePngWithBadTextChecksum(strPath);
    CPictureCache cache;
    for (int nRead = 0; nRead < 3; nRead++)
    {
        const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor, &cache);
        EXPECT_EQ(kPictureLoaded, read.fault);
        EXPECT_TRUE(read.bDamaged) << "read " << nRead;
        EXPECT_TRUE(SamePixels(cv::imread(PicturePath(), cv::IMREAD_COLOR), TakePixels(read))) << "read " << nRead;
    }
    EXPECT_EQ(1, cache.Decodes());
}

// ---- Files refused before any decoder sees them ----

struct CRefusalCase
{
    const char* szName;
    void (*pfnMake)(const std::string& strPath);
    PictureFault fault;
    // The size the refusal states, for kPictureTooLarge and kPictureOversized.
    int nWidth;
    int nHeight;
};

void PrintTo(const CRefusalCase& refusalCase, std::ostream* pStream)
{
    *pStream << refusalCase.szName;
}

void MakePngOneByteTooLong(const std::string& strPath)
{
    MakePngWithTrailingBytes(strPath, 1);
}

const CRefusalCase kRefusalCases[] = {
    {"Png", MakeForgedPng, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Jpeg", MakeForgedJpeg, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"JpegBehindMetadata", MakeForgedJpegBehindMetadata, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"JpegBehindRestartMarker", MakeForgedJpegBehindRestartMarker, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"JpegBehindTemMarker", MakeForgedJpegBehindTemMarker, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Ppm", MakeForgedPpm, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"PpmBehindCommentSign", MakeForgedPpmBehindCommentSign, kPictureTooLarge, 8, 7000000},
    {"Pgm", MakeForgedPgm, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Pbm", MakeForgedPbm, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Pam", MakeForgedPam, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Pfm", MakeForgedPfm, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Bmp", MakeForgedBmp, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Tiff", MakeForgedTiff, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"Hdr", MakeForgedHdr, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"LossyWebp", MakeForgedWebp, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"LosslessWebp", MakeForgedLosslessWebp, kPictureTooLarge, kForgedWidth, kForgedHeight},
    {"SunRaster", MakeForgedSunRaster, kPictureTooLarge, kForgedWidth, kForgedHeight},
    // Far more bytes than a 320 x 240 picture takes, behind a valid PNG.
    {"PngWithTrailingBytes", MakePngOneByteTooLong, kPictureOversized, 320, 240},
    {"PngWithExtraImageData", MakePngWithExtraImageData, kPictureOversized, 320, 240},
    // A format whose header is not read, and a file that is also one.
    {"Jpeg2000", MakeJpeg2000, kPictureUnreadable, 0, 0},
    {"PamWithDicomMark", MakePamWithDicomMark, kPictureUnreadable, 0, 0},
};

class CRefusedPictureTest : public ::testing::TestWithParam<CRefusalCase>
{
};

TEST_P(CRefusedPictureTest, IsRefusedWithoutADecode)
{
    const CRefusalCase& refusalCase = GetParam();
    const CScratchDirectory dir;
    const std::string strPath = dir.File("Koala.jpg");
    ASSERT_NO_FATAL_FAILURE(refusalCase.pfnMake(strPath));
    CPictureCache cache;
    const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor, &cache);
    EXPECT_EQ(nullptr, read.pImg);
    EXPECT_EQ(refusalCase.fault, read.fault);
    if (refusalCase.fault != kPictureUnreadable)
    {
        EXPECT_EQ(cv::Size(refusalCase.nWidth, refusalCase.nHeight), cv::Size(read.nWidth, read.nHeight));
    }
    EXPECT_EQ(0, cache.Decodes());
}

INSTANTIATE_TEST_SUITE_P(Pictures, CRefusedPictureTest, ::testing::ValuesIn(kRefusalCases), CaseName<CRefusalCase>);

// ---- Every format whose header is read loads as its decoder reads it ----

struct CFormatCase
{
    const char* szName;
    const char* szType;  // for cv::imencode
    bool bGray = false;  // the format holds one channel
};

void PrintTo(const CFormatCase& formatCase, std::ostream* pStream)
{
    *pStream << formatCase.szName;
}

const CFormatCase kFormatCases[] = {
    {"Png", ".png"}, {"Jpeg", ".jpg"}, {"Webp", ".webp"}, {"Tiff", ".tiff"}, {"Bmp", ".bmp"},
    {"Ppm", ".ppm"}, {"Pgm", ".pgm", true},  {"Pbm", ".pbm", true},   {"Pam", ".pam"},   {"Hdr", ".hdr"},
    {"SunRaster", ".ras"},
};

class CPictureFormatTest : public ::testing::TestWithParam<CFormatCase>
{
};

TEST_P(CPictureFormatTest, LoadsWithTheDecodersPixels)
{
    const CScratchDirectory dir;
    const std::string strPath = dir.File("Koala.jpg");
    std::vector<uchar> vecBytes;
    const cv::Mat matPicture =
        cv::imread(PicturePath(), GetParam().bGray ? cv::IMREAD_GRAYSCALE : cv::IMREAD_COLOR);
    ASSERT_TRUE(cv::imencode(GetParam().szType, matPicture, vecBytes));
    WriteFileText(strPath, std::string(vecBytes.begin(), vecBytes.end()));
    for (int nFlags : {kLoadColor, kLoadGray})
    {
        CPictureCache cache;
        const CPictureRead read = ReadPicture(strPath.c_str(), nFlags, &cache);
        const cv::Mat matRead = TakePixels(read);
        ASSERT_EQ(kPictureLoaded, read.fault) << "flags " << nFlags;
        EXPECT_FALSE(read.bDamaged);
        EXPECT_EQ(cv::Size(320, 240), matRead.size());
        const cv::Mat matDecoded = Decoded(strPath, nFlags);
        if (matDecoded.channels() == matRead.channels())
        {
            EXPECT_TRUE(SamePixels(matDecoded, matRead)) << "flags " << nFlags;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CPictureFormatTest, ::testing::ValuesIn(kFormatCases), CaseName<CFormatCase>);

// The most bytes the program takes for a picture of its size: a file of exactly that
// many loads, one byte more is refused (see CRefusedPictureTest). Its 18 MB are decoded
// once, however often it is read: the trailing bytes are not walked through again.
TEST(ReadPictureAgain, TakesAFileOfTheMostBytesForItsSizeAndDecodesItOnce)
{
    const CScratchDirectory dir;
    const std::string strPath = dir.File("Koala.jpg");
    MakePngWithTrailingBytes(strPath, 0);
    CPictureCache cache;
    for (int nRead = 0; nRead < 3; nRead++)
    {
        const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor, &cache);
        EXPECT_EQ(kPictureLoaded, read.fault);
        EXPECT_TRUE(SamePixels(cv::imread(PicturePath(), cv::IMREAD_COLOR), TakePixels(read))) << "read " << nRead;
    }
    EXPECT_EQ(1, cache.Decodes());
}
