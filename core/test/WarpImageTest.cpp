#include <cmath>
#include <limits>
#include <ostream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const int kWidth = 12;
const int kHeight = 9;

// Pixels that differ from the expected image, as "(x, y) got g want w" lines.
testing::AssertionResult ImageEquals(IplImage* pImgExpected, IplImage* pImgActual)
{
    if (pImgActual == NULL)
        return testing::AssertionFailure() << "no image";
    if (pImgActual->width != pImgExpected->width || pImgActual->height != pImgExpected->height)
        return testing::AssertionFailure() << "size " << pImgActual->width << " x " << pImgActual->height;
    testing::AssertionResult result = testing::AssertionSuccess();
    int nDiffs = 0;
    for (int y = 0; y < pImgExpected->height; y++)
    {
        for (int x = 0; x < pImgExpected->width; x++)
        {
            const int nWant = Pixel8U(pImgExpected, x, y);
            const int nGot = Pixel8U(pImgActual, x, y);
            if (nWant != nGot && nDiffs++ < 10)
            {
                if (nDiffs == 1)
                    result = testing::AssertionFailure();
                result << "(" << x << ", " << y << ") got " << nGot << " want " << nWant << "\n";
            }
        }
    }
    return result;
}
}

// I2 holds values 1 to 255, so that a 0 in the result always means "not written".
class WarpImageI2Test : public testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(aligner.Alloc(&spy, kWidth, kHeight));
        // Stale content, so that every 0 in a result was written by the warp.
        cvSet(aligner.pImgWarpedI2, cvScalarAll(0xAB), NULL);
    }

    CImageAligner aligner;
    CSpyModel spy;
    CImageHolder pImgI2{CreateRandomGray(kWidth, kHeight, 1, 255, 11)};
    CImageHolder pImgFullConf{CreateGray(kWidth, kHeight, 255)};
};

TEST_F(WarpImageI2Test, IdentityWithFullConfMapReproducesI2)
{
    CPixelMappingModel3DOF model;
    IplImage* pImgWarped = aligner.WarpImageI2(pImgI2, pImgFullConf, &model);
    EXPECT_EQ(aligner.pImgWarpedI2, pImgWarped);
    EXPECT_TRUE(ImageEquals(pImgI2, pImgWarped));
}

TEST_F(WarpImageI2Test, IntegerTranslationShiftsAndBlanksWhatFallsOutside)
{
    spy.fOffsX = -3;
    spy.fOffsY = 2;
    CImageHolder pImgExpected(CreateGray(kWidth, kHeight, 0));
    // The first three columns map to x < 0 and the last two rows to y >= height.
    for (int y = 0; y < kHeight - 2; y++)
        for (int x = 3; x < kWidth; x++)
            Pixel8U(pImgExpected, x, y) = Pixel8U(pImgI2, x - 3, y + 2);
    EXPECT_TRUE(ImageEquals(pImgExpected, aligner.WarpImageI2(pImgI2, pImgFullConf, &spy)));
}

TEST_F(WarpImageI2Test, ZeroConfMapGivesZeroWithoutCallingTheModel)
{
    CImageHolder pImgZeroConf(CreateGray(kWidth, kHeight, 0));
    EXPECT_TRUE(AllZero(aligner.WarpImageI2(pImgI2, pImgZeroConf, &spy)));
    EXPECT_EQ(0, spy.nMapPixelCalls);
}

TEST_F(WarpImageI2Test, PixelsOutsideTheConfMapAreZeroAndCostNoModelCall)
{
    // Checkerboard of weights 0 and 1..255: the weight's value does not matter, only 0 does.
    CImageHolder pImgConf(CreateGray(kWidth, kHeight, 0));
    CImageHolder pImgExpected(CreateGray(kWidth, kHeight, 0));
    int nWeighted = 0;
    for (int y = 0; y < kHeight; y++)
    {
        for (int x = 0; x < kWidth; x++)
        {
            if ((x + y) % 2 == 0)
                continue;
            Pixel8U(pImgConf, x, y) = (unsigned char)(1 + (x * 7 + y * 13) % 255);
            Pixel8U(pImgExpected, x, y) = Pixel8U(pImgI2, x, y);
            nWeighted++;
        }
    }
    EXPECT_TRUE(ImageEquals(pImgExpected, aligner.WarpImageI2(pImgI2, pImgConf, &spy)));
    EXPECT_EQ(nWeighted, spy.nMapPixelCalls);
}

TEST_F(WarpImageI2Test, FailedMapPixelGivesZero)
{
    spy.bMapSucceeds = false;
    EXPECT_TRUE(AllZero(aligner.WarpImageI2(pImgI2, pImgFullConf, &spy)));
    EXPECT_EQ(kWidth * kHeight, spy.nMapPixelCalls);
}

// A model of the caller's that throws halfway: nothing leaves WarpImageI2, and what was
// written before is cleared.
TEST_F(WarpImageI2Test, ThrowingMapPixelGivesAnAllZeroBuffer)
{
    class CThrowingModel : public CSpyModel
    {
    public:
        bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
        {
            if (nMapPixelCalls == kWidth * kHeight / 2)
                throw std::runtime_error("MapPixel");
            return CSpyModel::MapPixel(ptSrc, ptDst);
        }
    };
    CThrowingModel model;
    EXPECT_EQ(aligner.pImgWarpedI2, aligner.WarpImageI2(pImgI2, pImgFullConf, &model));
    EXPECT_TRUE(AllZero(aligner.pImgWarpedI2));
    EXPECT_EQ(kWidth * kHeight / 2, model.nMapPixelCalls);
}

// Every pixel is mapped to one position, so the whole result shows what that position
// gives. I2 is guarded: a position accepted by mistake would read outside it and fault.
struct SFixedTargetCase
{
    const char* szName;
    float fX;
    float fY;
    int nExpected;
};

void PrintTo(const SFixedTargetCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class WarpFixedTargetTest : public testing::TestWithParam<SFixedTargetCase>
{
};

TEST_P(WarpFixedTargetTest, AcceptsOnlyPositionsInsideTheImage)
{
    const SFixedTargetCase& tc = GetParam();
    CGuardedImage pImgI2(kWidth, kHeight, 200);
    // Distinct neighbours of the edges, so that a misplaced read shows in the value.
    Pixel8U(pImgI2, 0, 0) = 40;
    Pixel8U(pImgI2, 0, 1) = 123;
    CImageHolder pImgConf(CreateGray(kWidth, kHeight, 255));
    CImageAligner aligner;
    CSpyModel spy;
    ASSERT_TRUE(aligner.Alloc(&spy, kWidth, kHeight));
    spy.MapToFixed(tc.fX, tc.fY);

    IplImage* pImgWarped = aligner.WarpImageI2(pImgI2, pImgConf, &spy);
    ASSERT_NE(nullptr, pImgWarped);
    for (int y = 0; y < kHeight; y++)
        for (int x = 0; x < kWidth; x++)
            ASSERT_EQ(tc.nExpected, Pixel8U(pImgWarped, x, y)) << tc.szName << " at (" << x << ", " << y << ")";
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();

INSTANTIATE_TEST_SUITE_P(
    Cases, WarpFixedTargetTest,
    testing::Values(
        // x' = width and y' = height lie outside although the last pixel starts below them.
        SFixedTargetCase{"x equal to the width", (float)kWidth, 0, 0},
        SFixedTargetCase{"y equal to the height", 0, (float)kHeight, 0},
        SFixedTargetCase{"x equal to the width in the last row", (float)kWidth, kHeight - 1, 0},
        // A quarter pixel below the width: 0.25 of the last pixel survives, 200 / 4 = 50.
        SFixedTargetCase{"x just inside the width", kWidth - 0.25f, 3, 50},
        SFixedTargetCase{"y just inside the height", 5, kHeight - 0.25f, 50},
        // 0.9375 * 200 = 187.5 is stored as 187: truncation, not rounding.
        SFixedTargetCase{"fraction truncated", kWidth - 1 + 0.0625f, 3, 187},
        // 0 is inside; anything below it is outside and must not read column or row -1.
        SFixedTargetCase{"origin", 0, 0, 40},
        SFixedTargetCase{"x just below 0", -1e-6f, 0, 0},
        SFixedTargetCase{"y just below 0", 0, -1e-6f, 0},
        SFixedTargetCase{"x NaN", kNaN, 1, 0}, SFixedTargetCase{"y NaN", 1, kNaN, 0}), CCaseName());

TEST(WarpImageI2, BeforeAllocReturnsNull)
{
    CImageAligner aligner;
    CSpyModel spy;
    CImageHolder pImgI2(CreateGray(kWidth, kHeight, 9));
    CImageHolder pImgConf(CreateGray(kWidth, kHeight, 255));
    EXPECT_EQ(nullptr, aligner.WarpImageI2(pImgI2, pImgConf, &spy));
    EXPECT_EQ(0, spy.nMapPixelCalls);
}
