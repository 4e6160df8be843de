// Reading a picture again: the performance test reads its picture for every experiment,
// and a file read again must give what the decoder gives for the file as it is then,
// however often it was read before.
#include <cstdio>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include "CvHandles.h"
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
    for (int nFlags : {kLoadColor, kLoadGray, kLoadColor})
    {
        for (int nRead = 0; nRead < 3; nRead++)
        {
            const CPictureRead read = ReadPicture(strPath.c_str(), nFlags);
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
    matSecond.at<cv::Vec3b>(17, 23) = cv::Vec3b(200, 1, 2);
    ASSERT_TRUE(cv::imwrite(strPath, matFirst));
    EXPECT_TRUE(SamePixels(matFirst, TakePixels(ReadPicture(strPath.c_str(), kLoadColor))));
    // One pixel more in the same name and the same size: the new pixels, not the kept ones.
    ASSERT_TRUE(cv::imwrite(strPath, matSecond));
    EXPECT_TRUE(SamePixels(matSecond, TakePixels(ReadPicture(strPath.c_str(), kLoadColor))));
    // And the first picture back again.
    ASSERT_TRUE(cv::imwrite(strPath, matFirst));
    EXPECT_TRUE(SamePixels(matFirst, TakePixels(ReadPicture(strPath.c_str(), kLoadColor))));
}

TEST(ReadPictureAgain, ReportsADamagedFileAtEveryRead)
{
    const CScratchDirectory dir;
    const std::string strBytes = ReadFileText(PicturePath());
    const std::string strPath = dir.File("truncated.jpg");
    WriteFileText(strPath, strBytes.substr(0, strBytes.size() / 2));
    for (int nRead = 0; nRead < 3; nRead++)
    {
        const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor);
        const CImagePtr pImg(read.pImg);
        EXPECT_EQ(kPictureLoaded, read.fault);
        EXPECT_TRUE(read.bDamaged) << "read " << nRead;
    }
    // The whole file again under the same name: no longer damaged.
    WriteFileText(strPath, strBytes);
    const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor);
    EXPECT_FALSE(read.bDamaged);
    EXPECT_TRUE(SamePixels(Decoded(strPath, kLoadColor), TakePixels(read)));
}

TEST(ReadPictureAgain, ARemovedFileIsUnreadableEvenAfterAGoodRead)
{
    const CScratchDirectory dir;
    const std::string strPath = dir.File("Koala.jpg");
    ASSERT_FALSE(TakePixels(ReadPicture(strPath.c_str(), kLoadColor)).empty());
    ASSERT_EQ(0, std::remove(strPath.c_str()));
    const CPictureRead read = ReadPicture(strPath.c_str(), kLoadColor);
    EXPECT_EQ(kPictureUnreadable, read.fault);
    EXPECT_EQ(nullptr, read.pImg);
}
