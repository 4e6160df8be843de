#include <cmath>
#include <ostream>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

struct SNullPrecomputeCase
{
    const char* szName;
    bool bNullI1;
    bool bNullConfMap;
    bool bNullModel;
};

void PrintTo(const SNullPrecomputeCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class PrecomputeNullTest : public testing::TestWithParam<SNullPrecomputeCase>
{
};

TEST_P(PrecomputeNullTest, FailsBeforeWritingAnything)
{
    const SNullPrecomputeCase& tc = GetParam();
    CImageHolder pImgI1(ThreePixelFixture::CreateI1());
    CImageHolder pImgConf(ThreePixelFixture::CreateConfMap());
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, ThreePixelFixture::kWidth, ThreePixelFixture::kHeight));
    cvSet(aligner.pImgGradX, cvScalarAll(-3), NULL);
    cvSet(aligner.pMatHessian, cvScalarAll(-3), NULL);

    EXPECT_FALSE(aligner.Precompute(tc.bNullI1 ? NULL : (IplImage*)pImgI1,
                                    tc.bNullConfMap ? NULL : (IplImage*)pImgConf, tc.bNullModel ? NULL : &model));
    EXPECT_EQ(-3.0f, Pixel32F(aligner.pImgGradX, 3, 2)) << tc.szName;
    EXPECT_TRUE(AllElementsEqual(aligner.pMatHessian, -3)) << tc.szName;
}

INSTANTIATE_TEST_SUITE_P(Cases, PrecomputeNullTest,
                         testing::Values(SNullPrecomputeCase{"null I1", true, false, false},
                                         SNullPrecomputeCase{"null ConfMap", false, true, false},
                                         SNullPrecomputeCase{"null model", false, false, true}), CCaseName());

TEST(Precompute, HandComputedHessianOfThreePixels)
{
    CImageHolder pImgI1(ThreePixelFixture::CreateI1());
    CImageHolder pImgConf(ThreePixelFixture::CreateConfMap());
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, ThreePixelFixture::kWidth, ThreePixelFixture::kHeight));
    ASSERT_TRUE(aligner.Precompute(pImgI1, pImgConf, &model));

    // Small integers throughout, so the steepest-descent values and the Hessian are exact.
    const float afSD[3][3] = {{3, 1, 2}, {10, 1, 4}, {9, 1, 6}};
    for (int k = 0; k < 3; k++)
    {
        const ThreePixelFixture::SPixel& pixel = ThreePixelFixture::kPixels[k];
        for (int i = 0; i < 3; i++)
            EXPECT_EQ(afSD[k][i], Pixel32F(aligner.vecSDImages[i], pixel.x, pixel.y))
                << "SD_" << i << " at (" << pixel.x << ", " << pixel.y << ")";
    }

    // H = 2 * sum w * SD^T SD:
    //   1 * (3,1,2)^T (3,1,2)   = ((9,3,6), (3,1,2), (6,2,4))
    //   2 * (10,1,4)^T (10,1,4) = ((200,20,80), (20,2,8), (80,8,32))
    //   1 * (9,1,6)^T (9,1,6)   = ((81,9,54), (9,1,6), (54,6,36))
    //   sum ((290,32,140), (32,4,16), (140,16,72)), doubled:
    const float afHessian[3][3] = {{580, 64, 280}, {64, 8, 32}, {280, 32, 144}};
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(afHessian[r][c], Elem(aligner.pMatHessian, r, c)) << "H(" << r << ", " << c << ")";

    // The stored inverse really inverts it; the condition number is about 1e4.
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
        {
            double dProduct = 0;
            for (int k = 0; k < 3; k++)
                dProduct += (double)afHessian[r][k] * Elem(aligner.pMatHessianInv, k, c);
            EXPECT_NEAR(r == c ? 1.0 : 0.0, dProduct, 1e-3) << "(H * Hinv)(" << r << ", " << c << ")";
        }
    }
}

TEST(Precompute, SteepestDescentImagesOfARamp)
{
    // I1(x, y) = x: gx = 1 and gy = 0 away from the left and right border, so the 3-DOF
    // rows are (-y, 1, 0). SD_2 vanishes, which makes the Hessian singular.
    const int nWidth = 16, nHeight = 10;
    CImageHolder pImgI1(CreateGray(nWidth, nHeight, 0));
    for (int y = 0; y < nHeight; y++)
        for (int x = 0; x < nWidth; x++)
            Pixel8U(pImgI1, x, y) = (unsigned char)x;
    CImageHolder pImgConf(CreateConfMap(nWidth, nHeight, cvRect(1, 1, nWidth - 2, nHeight - 2), 1));
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, nWidth, nHeight));

    EXPECT_FALSE(aligner.Precompute(pImgI1, pImgConf, &model));
    for (int x = 1; x < nWidth - 1; x++)
    {
        for (int y = 1; y < nHeight - 1; y++)
        {
            // Integer gradients and coordinates: exact.
            ASSERT_EQ((float)-y, Pixel32F(aligner.vecSDImages[0], x, y)) << "at (" << x << ", " << y << ")";
            ASSERT_EQ(1.0f, Pixel32F(aligner.vecSDImages[1], x, y)) << "at (" << x << ", " << y << ")";
            ASSERT_EQ(0.0f, Pixel32F(aligner.vecSDImages[2], x, y)) << "at (" << x << ", " << y << ")";
        }
    }
}

struct SDegenerateCase
{
    const char* szName;
    unsigned char uConfValue;
    bool bUniformI1;
};

void PrintTo(const SDegenerateCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class PrecomputeDegenerateTest : public testing::TestWithParam<SDegenerateCase>
{
};

TEST_P(PrecomputeDegenerateTest, FailsWithTheHessianAtZero)
{
    const SDegenerateCase& tc = GetParam();
    const int nWidth = 20, nHeight = 15;
    CImageHolder pImgI1(tc.bUniformI1 ? CreateGray(nWidth, nHeight, 90) : CreateTexturedScene(nWidth, nHeight));
    CImageHolder pImgConf(CreateGray(nWidth, nHeight, tc.uConfValue));
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, nWidth, nHeight));
    // Stale content, so that a zero Hessian afterwards shows that Precompute cleared it.
    cvSet(aligner.pMatHessian, cvScalarAll(5), NULL);

    EXPECT_FALSE(aligner.Precompute(pImgI1, pImgConf, &model)) << tc.szName;
    EXPECT_TRUE(AllElementsEqual(aligner.pMatHessian, 0)) << tc.szName;
}

INSTANTIATE_TEST_SUITE_P(Cases, PrecomputeDegenerateTest,
                         testing::Values(SDegenerateCase{"ConfMap all zero", 0, false},
                                         SDegenerateCase{"uniform I1", 255, true}), CCaseName());

TEST(Precompute, FailsWhenTheJacobianFails)
{
    const int nWidth = 20, nHeight = 15;
    CImageHolder pImgI1(CreateTexturedScene(nWidth, nHeight));
    CImageHolder pImgConf(CreateGray(nWidth, nHeight, 255));
    CSpyModel spy(3);
    spy.bJacobianSucceeds = false;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&spy, nWidth, nHeight));
    EXPECT_FALSE(aligner.Precompute(pImgI1, pImgConf, &spy));
    // It gives up at the first weighted pixel.
    EXPECT_EQ(1, spy.nGetJacobianCalls);
}

TEST(Precompute, HessianScalesWithTheRawWeights)
{
    const int nWidth = 40, nHeight = 30;
    CImageHolder pImgI1(CreateTexturedScene(nWidth, nHeight));
    const CvRect rect = cvRect(8, 6, 20, 20);
    CImageHolder pImgConf1(CreateConfMap(nWidth, nHeight, rect, 1));
    CImageHolder pImgConf255(CreateConfMap(nWidth, nHeight, rect, 255));
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, nWidth, nHeight));

    ASSERT_TRUE(aligner.Precompute(pImgI1, pImgConf1, &model));
    CMatHolder pMatHessian1(cvCloneMat(aligner.pMatHessian));
    ASSERT_TRUE(aligner.Precompute(pImgI1, pImgConf255, &model));

    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
        {
            // 400 float accumulations: rounding stays far below 1e-4 of the scale of the
            // element, sqrt(H(r,r) * H(c,c)), which bounds the sum of its absolute terms.
            const double dScale = 255.0 * std::sqrt((double)Elem(pMatHessian1, r, r) * Elem(pMatHessian1, c, c));
            EXPECT_NEAR(255.0 * Elem(pMatHessian1, r, c), Elem(aligner.pMatHessian, r, c), 1e-4 * dScale)
                << "H(" << r << ", " << c << ")";
        }
    }
    // Not normalised: the weights enter as raw bytes.
    EXPECT_GT(Elem(aligner.pMatHessian, 1, 1), 200.0f * Elem(pMatHessian1, 1, 1));
}

struct SSizeMismatchCase
{
    const char* szName;
    int nDeltaWidth;
    int nDeltaHeight;
    bool bMismatchedI1;  // else ConfMap has the other size
};

void PrintTo(const SSizeMismatchCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class PrecomputeSizeMismatchTest : public testing::TestWithParam<SSizeMismatchCase>
{
};

TEST_P(PrecomputeSizeMismatchTest, FailsWithoutTouchingTheImage)
{
    const SSizeMismatchCase& tc = GetParam();
    const int nWidth = 20, nHeight = 15;
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, nWidth, nHeight));
    CImageHolder pImgI1(CreateTexturedScene(nWidth, nHeight));
    CImageHolder pImgConf(CreateGray(nWidth, nHeight, 255));
    // The odd-sized image is guarded: walking the buffers' grid over it would fault.
    CGuardedImage pImgOdd(nWidth + tc.nDeltaWidth, nHeight + tc.nDeltaHeight, 100);
    const IplImage* pImgI1Arg = tc.bMismatchedI1 ? (IplImage*)pImgOdd : (IplImage*)pImgI1;
    const IplImage* pImgConfArg = tc.bMismatchedI1 ? (IplImage*)pImgConf : (IplImage*)pImgOdd;
    EXPECT_FALSE(aligner.Precompute(pImgI1Arg, pImgConfArg, &model)) << tc.szName;
}

INSTANTIATE_TEST_SUITE_P(Cases, PrecomputeSizeMismatchTest,
                         testing::Values(SSizeMismatchCase{"narrower I1", -3, 0, true},
                                         SSizeMismatchCase{"shorter I1", 0, -2, true},
                                         SSizeMismatchCase{"larger I1", 4, 3, true},
                                         SSizeMismatchCase{"smaller ConfMap", -5, -5, false},
                                         SSizeMismatchCase{"wider ConfMap", 2, 0, false}), CCaseName());
