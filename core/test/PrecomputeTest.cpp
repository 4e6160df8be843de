#include <cmath>
#include <limits>
#include <stdexcept>
#include <ostream>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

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

// A model whose Jacobian fails, gives NaN or throws at the first weighted pixel.
class CJacobianFaultModel : public CSpyModel
{
public:
    CJacobianFaultModel(bool bNaN, bool bThrow) : bThrows(bThrow) { bJacobianSucceeds = bNaN || bThrow; }

    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        if (bThrows && nGetJacobianCalls == 0)
        {
            nGetJacobianCalls++;
            throw std::runtime_error("Jacobian");
        }
        // Counts the call and fails when the Jacobian is to fail.
        if (!CSpyModel::GetJacobian(pMatJacobian, pt))
            return false;
        rigid.GetJacobian(pMatJacobian, pt);
        if (nGetJacobianCalls == 1)
            Elem(pMatJacobian, 1, 0) = std::numeric_limits<float>::quiet_NaN();
        return true;
    }

    bool bThrows;
    CPixelMappingModel3DOF rigid;
};

enum class EPrecomputeFault
{
    NullModel,
    ZeroConfMap,
    UniformI1,
    JacobianFails,
    JacobianThrows,
    NaNJacobian
};

struct SPrecomputeFailureCase
{
    const char* szName;
    EPrecomputeFault fault;
    // What is left in the Hessian: -3 when nothing was written, 0 when a singular one was
    // cleared, NaN where a NaN Jacobian reached it.
    float fHessian00;
    int nJacobianCalls;
};

void PrintTo(const SPrecomputeFailureCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class PrecomputeFailsTest : public testing::TestWithParam<SPrecomputeFailureCase>
{
};

TEST_P(PrecomputeFailsTest, ReturnsFalse)
{
    const SPrecomputeFailureCase& tc = GetParam();
    const int nWidth = 20, nHeight = 15;
    CImageHolder pImgI1(tc.fault == EPrecomputeFault::UniformI1 ? CreateGray(nWidth, nHeight, 90)
                                                                : CreateTexturedScene(nWidth, nHeight));
    CImageHolder pImgConf(CreateGray(nWidth, nHeight, tc.fault == EPrecomputeFault::ZeroConfMap ? 0 : 255));
    CJacobianFaultModel model(tc.fault == EPrecomputeFault::NaNJacobian, tc.fault == EPrecomputeFault::JacobianThrows);
    CPixelMappingModel3DOF rigid;
    const CPixelMappingModel* pModel = &rigid;
    if (tc.fault == EPrecomputeFault::NullModel)
        pModel = NULL;
    if (tc.fault == EPrecomputeFault::JacobianFails || tc.fault == EPrecomputeFault::JacobianThrows ||
        tc.fault == EPrecomputeFault::NaNJacobian)
        pModel = &model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&rigid, nWidth, nHeight));
    // Stale content, so that what is found afterwards was written by Precompute.
    cvSet(aligner.pMatHessian, cvScalarAll(-3), NULL);
    cvSet(aligner.pImgGradX, cvScalarAll(-3), NULL);

    EXPECT_FALSE(aligner.Precompute(pImgI1, pImgConf, pModel));
    const float fH00 = Elem(aligner.pMatHessian, 0, 0);
    if (std::isnan(tc.fHessian00))
    {
        EXPECT_TRUE(std::isnan(fH00)) << fH00;
    }
    else
    {
        EXPECT_EQ(tc.fHessian00, fH00);
    }
    if (tc.fHessian00 == -3)
    {
        EXPECT_TRUE(AllElementsEqual(aligner.pMatHessian, -3));
        EXPECT_EQ(-3.0f, Pixel32F(aligner.pImgGradX, 3, 2));
    }
    if (tc.fHessian00 == 0)
    {
        EXPECT_TRUE(AllElementsEqual(aligner.pMatHessian, 0));
    }
    if (tc.nJacobianCalls >= 0)
    {
        EXPECT_EQ(tc.nJacobianCalls, model.nGetJacobianCalls);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PrecomputeFailsTest,
    testing::Values(SPrecomputeFailureCase{"null model", EPrecomputeFault::NullModel, -3, -1},
                    SPrecomputeFailureCase{"ConfMap all zero", EPrecomputeFault::ZeroConfMap, 0, -1},
                    SPrecomputeFailureCase{"uniform I1", EPrecomputeFault::UniformI1, 0, -1},
                    // It gives up at the first weighted pixel.
                    SPrecomputeFailureCase{"failing Jacobian", EPrecomputeFault::JacobianFails, 0, 1},
                    // Nothing leaves Precompute, and its temporary Jacobian is released.
                    SPrecomputeFailureCase{"throwing Jacobian", EPrecomputeFault::JacobianThrows, 0, 1},
                    // The Hessian is not finite: its inverse would give NaN steps.
                    SPrecomputeFailureCase{"NaN Jacobian at one pixel", EPrecomputeFault::NaNJacobian,
                                           std::numeric_limits<float>::quiet_NaN(), 300}),
    CCaseName());
