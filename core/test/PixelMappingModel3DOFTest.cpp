#include <cmath>
#include <ostream>

#include <gtest/gtest.h>
#include <opencv2/imgproc/imgproc_c.h>

#include "TestImages.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
CvPoint2D32f Map(const CPixelMappingModel3DOF& model, float fX, float fY)
{
    CvPoint2D32f ptDst = cvPoint2D32f(-12345, -12345);
    EXPECT_TRUE(model.MapPixel(cvPoint2D32f(fX, fY), ptDst));
    return ptDst;
}

bool UpdateWith(CPixelMappingModel3DOF& model, float fWz, float fTx, float fTy)
{
    CMatHolder pMatDeltaP(CreateVector({fWz, fTx, fTy}));
    return model.Update(pMatDeltaP);
}

// Inverse of the step warp ((1, -wz, tx), (wz, 1, ty), (0, 0, 1)) in double precision:
// the rotation part inverts to ((1, wz), (-wz, 1)) / (1 + wz^2), the shift to -R^-1 * t.
void InverseStepWarp(double dWz, double dTx, double dTy, double adInv[3][3])
{
    const double dDet = 1 + dWz * dWz;
    adInv[0][0] = 1 / dDet;
    adInv[0][1] = dWz / dDet;
    adInv[1][0] = -dWz / dDet;
    adInv[1][1] = 1 / dDet;
    adInv[0][2] = -(adInv[0][0] * dTx + adInv[0][1] * dTy);
    adInv[1][2] = -(adInv[1][0] * dTx + adInv[1][1] * dTy);
    adInv[2][0] = 0;
    adInv[2][1] = 0;
    adInv[2][2] = 1;
}

// Writes the rotation about (fCenterX, fCenterY) by fAngleDeg, shifted by (fOffsX, fOffsY),
// into the first two rows of the model's warp, as the scene synthesis builds its motions.
void SetRotationAboutCentre(CPixelMappingModel3DOF& model, float fAngleDeg, float fCenterX, float fCenterY,
                            float fOffsX, float fOffsY)
{
    CMatHolder pMatRot(cvCreateMat(2, 3, CV_32FC1));
    cv2DRotationMatrix(cvPoint2D32f(fCenterX, fCenterY), fAngleDeg, 1, pMatRot);
    Elem(pMatRot, 0, 2) += fOffsX;
    Elem(pMatRot, 1, 2) += fOffsY;
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            Elem(model.pMatW, r, c) = Elem(pMatRot, r, c);
}
}

TEST(PixelMappingModel3DOFTest, NewModelHasThreeParametersAndMapsEveryPositionToItself)
{
    CPixelMappingModel3DOF model;
    EXPECT_EQ(3, model.GetParamCount());
    // The identity is applied exactly: 1 * x + 0 * y + 0 loses no bit.
    const CvPoint2D32f aptSrc[] = {{0, 0}, {123.523f, 15.645f}, {-7.25f, 1e6f}, {319.999f, 239.001f}};
    for (const CvPoint2D32f& ptSrc : aptSrc)
    {
        const CvPoint2D32f ptDst = Map(model, ptSrc.x, ptSrc.y);
        EXPECT_EQ(ptSrc.x, ptDst.x);
        EXPECT_EQ(ptSrc.y, ptDst.y);
    }
}

TEST(PixelMappingModel3DOFTest, MapPixelAfterOneUpdateIsBitExact)
{
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(UpdateWith(model, 0.186f, 3.895f, -2.531f));
    const CvPoint2D32f ptDst = Map(model, 123.523f, 15.645f);
    // MapPixel evaluates each coordinate in double from the float elements, in a fixed
    // operand order, and rounds once: the result is promised bit for bit.
    EXPECT_EQ(118.89543151855469, (double)ptDst.x);
    EXPECT_EQ(-3.9385502338409424, (double)ptDst.y);
}

TEST(PixelMappingModel3DOFTest, JacobianIsTheDerivativeOfTheUpdateAtTheZeroStep)
{
    CPixelMappingModel3DOF model;
    // Central differences of steps of 1e-2: the inverse step's 1 / (1 + wz^2) is off by
    // 1e-4 of the derivative, the float rounding of positions below 320 gives up to 2e-3
    // after the division. A wrong sign, a swapped coordinate or an offset of 0.5 fails.
    const CvPoint2D32f aptAt[] = {{123.523f, 15.645f}, {0, 0}, {-40.25f, 230}, {319, 239}};
    for (const CvPoint2D32f& pt : aptAt)
        EXPECT_TRUE(JacobianMatchesUpdates(model, pt, 1e-2f, 2e-3));
}

TEST(PixelMappingModel3DOFTest, JacobianDependsOnThePositionOnly)
{
    CPixelMappingModel3DOF model;
    CMatHolder pMatBefore(CreateFilledMat(2, 3, 99));
    CMatHolder pMatAfter(CreateFilledMat(2, 3, 99));
    const CvPoint2D32f pt = cvPoint2D32f(123.523f, 15.645f);
    ASSERT_TRUE(model.GetJacobian(pMatBefore, pt));
    ASSERT_TRUE(UpdateWith(model, 0.186f, 3.895f, -2.531f));
    ASSERT_TRUE(model.GetJacobian(pMatAfter, pt));
    // That of the zero step, not of W: the same bits after an update.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(Elem(pMatBefore, r, c), Elem(pMatAfter, r, c)) << "J(" << r << ", " << c << ")";
}

TEST(PixelMappingModel3DOFTest, ResetReturnsToTheIdentity)
{
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(UpdateWith(model, 0.186f, 3.895f, -2.531f));
    ASSERT_TRUE(UpdateWith(model, -0.05f, 1.0f, 2.0f));
    EXPECT_TRUE(model.Reset());
    const CvPoint2D32f ptDst = Map(model, 123.523f, 15.645f);
    EXPECT_EQ(123.523f, ptDst.x);
    EXPECT_EQ(15.645f, ptDst.y);
}

TEST(PixelMappingModel3DOFTest, UpdateWithATranslationAppliesItsInverse)
{
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(UpdateWith(model, 0, 3, -2));
    const CvPoint2D32f aptSrc[] = {{0, 0}, {10, 20}, {123.5f, 15.25f}};
    for (const CvPoint2D32f& ptSrc : aptSrc)
    {
        const CvPoint2D32f ptDst = Map(model, ptSrc.x, ptSrc.y);
        EXPECT_FLOAT_EQ(ptSrc.x - 3, ptDst.x);
        EXPECT_FLOAT_EQ(ptSrc.y + 2, ptDst.y);
    }
}

TEST(PixelMappingModel3DOFTest, LaterStepIsComposedOnTheLeft)
{
    // Rotations and shifts together, so that the two orders of composition differ by
    // whole pixels in the last column.
    const double adP[3] = {0.1, 5, -3};
    const double adQ[3] = {-0.2, 2, 7};
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(UpdateWith(model, (float)adP[0], (float)adP[1], (float)adP[2]));
    ASSERT_TRUE(UpdateWith(model, (float)adQ[0], (float)adQ[1], (float)adQ[2]));

    double adInvP[3][3];
    double adInvQ[3][3];
    InverseStepWarp(adP[0], adP[1], adP[2], adInvP);
    InverseStepWarp(adQ[0], adQ[1], adQ[2], adInvQ);
    for (int r = 0; r < 3; r++)
    {
        for (int c = 0; c < 3; c++)
        {
            double dExpected = 0;
            for (int k = 0; k < 3; k++)
                dExpected += adInvQ[r][k] * adInvP[k][c];
            // Two single-precision inversions and products of elements below 10.
            EXPECT_NEAR(dExpected, Elem(model.pMatW, r, c), 1e-5) << "element (" << r << ", " << c << ")";
        }
    }
}

TEST(PixelMappingModel3DOFTest, GetParamsOfTheIdentityIsZeroForAnyCentre)
{
    CPixelMappingModel3DOF model;
    const float afCentres[][2] = {{0, 0}, {160, 120}, {-3.5f, 1000}};
    for (const auto& afCentre : afCentres)
    {
        float fAngle = 1, fOffsX = 1, fOffsY = 1;
        model.GetParams(fAngle, fOffsX, fOffsY, afCentre[0], afCentre[1]);
        // -asin(0) is a negative zero, which compares equal to 0.
        EXPECT_EQ(0.0f, fAngle);
        EXPECT_EQ(0.0f, fOffsX);
        EXPECT_EQ(0.0f, fOffsY);
    }
}

struct SRotationCase
{
    const char* szName;
    float fAngleDeg;
    float fCenterX;
    float fCenterY;
    float fOffsX;
    float fOffsY;
};

void PrintTo(const SRotationCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class GetParamsRecoversRotationTest : public testing::TestWithParam<SRotationCase>
{
};

TEST_P(GetParamsRecoversRotationTest, AngleAndOffsetsAboutTheCentre)
{
    const SRotationCase& rc = GetParam();
    CPixelMappingModel3DOF model;
    SetRotationAboutCentre(model, rc.fAngleDeg, rc.fCenterX, rc.fCenterY, rc.fOffsX, rc.fOffsY);
    float fAngle = 0, fOffsX = 0, fOffsY = 0;
    model.GetParams(fAngle, fOffsX, fOffsY, rc.fCenterX, rc.fCenterY);

    // The warp's elements are floats: W(1,0) carries a relative error of 6e-8, which the
    // arcsine amplifies by 1/cos (2 at 60 degrees); the last column, of magnitude up to
    // 400 here, is rounded to 3e-5 and the centre terms add as much again.
    const double kAngleToleranceDeg = 2e-5;
    const double kOffsetTolerancePx = 2e-4;
    EXPECT_NEAR(rc.fAngleDeg, fAngle, kAngleToleranceDeg);
    EXPECT_NEAR(rc.fOffsX, fOffsX, kOffsetTolerancePx);
    EXPECT_NEAR(rc.fOffsY, fOffsY, kOffsetTolerancePx);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, GetParamsRecoversRotationTest,
    testing::Values(SRotationCase{"scene motion about the picture centre", 3, 160, 120, 4, -2},
                    SRotationCase{"negative angle about the origin", -7.5f, 0, 0, 10, 20},
                    SRotationCase{"45 degrees off centre", 45, 50, 300, -3.5f, 0.25f},
                    SRotationCase{"minus 60 degrees about a far corner", -60, 320, 240, 0, 0},
                    SRotationCase{"half a degree", 0.5f, 100, 100, -9.75f, 6.5f}),
    CCaseName());

TEST(PixelMappingModel3DOFTest, GetParamsTakesTheArcsineInDoublePrecision)
{
    CPixelMappingModel3DOF model;
    // W(1,0) = -sin(13 degrees) in single precision, as a 13-degree rotation matrix holds it.
    Elem(model.pMatW, 1, 0) = -0x1.ccb324p-3f;
    float fAngle = 0, fOffsX = 0, fOffsY = 0;
    model.GetParams(fAngle, fOffsX, fOffsY, 0, 0);
    // asin of that value in double, rounded to float, is 0x1.d0ad2ep-3 (0.226892814), and
    // 0x1.d0ad2ep-3 * 57.2957763671875 rounds to exactly 13. A single-precision arcsine
    // lands one unit lower (0x1.d0ad2cp-3) and gives 12.999999 instead. The rounding
    // chain of GetParams is part of its contract, so the result is compared bit for bit.
    EXPECT_EQ(13.0f, fAngle);
}
