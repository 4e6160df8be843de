#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"

// Width 5 makes OpenCV pad every row to 8 bytes, so the row stride is exercised too.
class InterpolatePixelTest : public testing::Test
{
protected:
    static const int kWidth = 5;
    static const int kHeight = 4;

    void SetUp() override
    {
        ASSERT_NE(pImg->widthStep, pImg->width);
    }

    CImageHolder pImg{CreateRandomGray(kWidth, kHeight, 1, 255, 7)};
};

TEST_F(InterpolatePixelTest, IntegerPositionsGiveThePixelExactly)
{
    // Weight 1 on one pixel and 0 on the others: the result is exact, including the last
    // column and row, where the missing neighbours carry weight 0.
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            EXPECT_EQ((float)Pixel8U(pImg, x, y), CImageAligner::InterpolatePixel(pImg, (float)x, (float)y))
                << "at (" << x << ", " << y << ")";
}

TEST_F(InterpolatePixelTest, FadesBeyondTheLastColumnAndRow)
{
    // Dyadic fractions keep every weight and product exact, so the faded values are too.
    const float afFractions[] = {0.25f, 0.5f, 0.75f};
    for (float f : afFractions)
    {
        for (int y = 0; y < kHeight; y++)
            EXPECT_EQ((1 - f) * Pixel8U(pImg, kWidth - 1, y),
                      CImageAligner::InterpolatePixel(pImg, kWidth - 1 + f, (float)y))
                << "f " << f << ", row " << y;
        for (int x = 0; x < kWidth; x++)
            EXPECT_EQ((1 - f) * Pixel8U(pImg, x, kHeight - 1),
                      CImageAligner::InterpolatePixel(pImg, (float)x, kHeight - 1 + f))
                << "f " << f << ", column " << x;
        // In the corner both fade: only the top-left weight survives.
        EXPECT_EQ((1 - f) * (1 - f) * Pixel8U(pImg, kWidth - 1, kHeight - 1),
                  CImageAligner::InterpolatePixel(pImg, kWidth - 1 + f, kHeight - 1 + f));
    }
}

TEST(InterpolatePixel, HalfAPixelPastAUniformRowGivesHalfItsValue)
{
    CImageHolder pImg(CreateGray(6, 3, 200));
    EXPECT_EQ(100.0f, CImageAligner::InterpolatePixel(pImg, 6 - 0.5f, 1));
    // Inside the image a uniform row stays uniform.
    EXPECT_EQ(200.0f, CImageAligner::InterpolatePixel(pImg, 4.5f, 1));
}

TEST(InterpolatePixel, BilinearValueAtAnInteriorPoint)
{
    CImageHolder pImg(CreateGray(4, 4, 0));
    Pixel8U(pImg, 1, 1) = 10;
    Pixel8U(pImg, 2, 1) = 20;
    Pixel8U(pImg, 1, 2) = 30;
    Pixel8U(pImg, 2, 2) = 60;
    // At (1.25, 1.5): dx = 0.25, dy = 0.5.
    //   top left     0.75 * 0.5 * 10 = 3.75
    //   top right    0.5 * 0.25 * 20 = 2.5
    //   bottom left  0.75 * 0.5 * 30 = 11.25
    //   bottom right 0.5 * 0.25 * 60 = 7.5      sum 25, exact in binary.
    EXPECT_EQ(25.0f, CImageAligner::InterpolatePixel(pImg, 1.25f, 1.5f));
    // Non-dyadic fractions: 0.3 of the way from 10 to 20 on row 1.
    EXPECT_FLOAT_EQ(13.0f, CImageAligner::InterpolatePixel(pImg, 1.3f, 1));
}
