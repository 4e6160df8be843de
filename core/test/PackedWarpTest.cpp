// Register's warp over the packed pixels (WarpWeightedPixels: the portable passes, or the
// AVX-512 kernel in a build for such a machine) against the plain WarpImageI2 and the
// difference ComputeStep forms, bit for bit, at the edges that the fast code treats
// apart: positions just inside and outside every side, NaN positions, the last column
// and row, whole positions, group counts that are not multiples of 16, groups that span
// several columns, angles too large for the column windows, and interpolated values
// close to an integer, where the truncation is decided in float or in double.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "ImageAlignerPacked.h"
#include "TestImages.h"
#include "WarpEstimateBounds.h"
#include "WrappedRigidModel.h"
#include "regcore/ImageAligner.h"
#include "regcore/MotionModels.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const int kWidth = 64;
const int kHeight = 80;

// The rigid model, NaN positions and refused pixels behind the virtual interface: every
// seventh column unmapped, every fifth row mapped to NaN.
class CHoledRigidModel : public CWrappedRigidModel
{
public:
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        if ((int)ptSrc.x % 7 == 3)
            return false;
        rigid.MapPixel(ptSrc, ptDst);
        if ((int)ptSrc.y % 5 == 1)
            ptDst.x = std::numeric_limits<float>::quiet_NaN();
        return true;
    }
};

// The pixels of ConfMap packed as Precompute packs them, x outer, y inner.
void PackPixels(const IplImage* pImgI1, const IplImage* pImgConfMap, CWeightedPixels& pixels)
{
    SizeWeightedPixels(pImgConfMap, CPixelMappingModel3DOF::kParamCount, pixels);
    int k = 0;
    for (int x = 0; x < pImgConfMap->width; x++)
    {
        for (int y = 0; y < pImgConfMap->height; y++)
        {
            if (CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x) == 0)
                continue;
            pixels.vecX[k] = (float)x;
            pixels.vecY[k] = (float)y;
            pixels.vecI1[k] = CV_IMAGE_ELEM(pImgI1, unsigned char, y, x);
            k++;
        }
    }
}

// The number of weighted pixels whose D differs in any bit from I1 - WarpImageI2's value.
int CountDifferences(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                     const CPixelMappingModel& model)
{
    CImageAligner aligner;
    if (!aligner.Alloc(&model, pImgI1->width, pImgI1->height))
        return -1;
    const IplImage* pImgWarped = aligner.WarpImageI2(pImgI2, pImgConfMap, &model);
    CWeightedPixels pixels;
    PackPixels(pImgI1, pImgConfMap, pixels);
    CPaddedImage imgI2;
    imgI2.Assign(pImgI2, true);
    WarpWeightedPixels(imgI2, &model, pixels);
    int nDifferent = 0;
    for (int k = 0; k < pixels.Count(); k++)
    {
        const int x = (int)pixels.vecX[k], y = (int)pixels.vecY[k];
        const float fExpected = (float)(pixels.vecI1[k] - CV_IMAGE_ELEM(pImgWarped, unsigned char, y, x));
        nDifferent += std::memcmp(&fExpected, &pixels.vecD[k], sizeof(float)) != 0;
    }
    return nDifferent;
}

// W = ((a, b, tx), (c, d, ty)), written into the model as it is, NaN included.
void SetWarp(CPixelMappingModel3DOF& model, const float afW[6])
{
    for (int i = 0; i < 6; i++)
        Elem(model.pMatW, i / 3, i % 3) = afW[i];
}

// A rotation by fDegrees about the image centre, then the shift (fTx, fTy).
void SetRotation(CPixelMappingModel3DOF& model, float fDegrees, float fTx, float fTy)
{
    const double dAngle = fDegrees * 3.14159265358979323846 / 180;
    const double dCos = std::cos(dAngle), dSin = std::sin(dAngle);
    const double dCx = kWidth / 2.0, dCy = kHeight / 2.0;
    const float afW[6] = {(float)dCos,
                          (float)-dSin,
                          (float)(dCx - dCos * dCx + dSin * dCy + fTx),
                          (float)dSin,
                          (float)dCos,
                          (float)(dCy - dSin * dCx - dCos * dCy + fTy)};
    SetWarp(model, afW);
}

struct SWarpCase
{
    const char* szName;
    float fDegrees;
    float fTx;
    float fTy;
    // The second row of W scaled after the rotation: consecutive rows then map that far
    // apart, and a group's rows span up to the height of a column window, or beyond.
    float fScaleY = 1;
};

void PrintTo(const SWarpCase& c, std::ostream* pOs)
{
    *pOs << c.szName;
}

void SetCaseWarp(CPixelMappingModel3DOF& model, const SWarpCase& c)
{
    SetRotation(model, c.fDegrees, c.fTx, c.fTy);
    for (int i = 0; i < 3; i++)
        Elem(model.pMatW, 1, i) *= c.fScaleY;
}

// ConfMaps that give the kernel's groups different shapes: whole columns (the last
// column and row), columns of 75 (groups across two columns, split anywhere), short
// columns (several columns in one group), 35 pixels (no full group), and random weights
// with zeros (broken runs).
IplImage* CreateCaseConfMap(int nKind)
{
    switch (nKind)
    {
    case 0:
        return CreateGray(kWidth, kHeight, 255);
    case 1:
        return CreateConfMap(kWidth, kHeight, cvRect(1, 2, 62, 75), 200);
    case 2:
        return CreateConfMap(kWidth, kHeight, cvRect(3, 30, 50, 5), 255);
    case 3:
        return CreateConfMap(kWidth, kHeight, cvRect(57, 41, 7, 5), 9);
    default:
        return CreateRandomGray(kWidth, kHeight, 0, 3, 17);
    }
}
const int kConfMapKinds = 5;

// Noise, and noise with flat patches of four equal neighbours and a bright border.
IplImage* CreateCaseI2(int nKind)
{
    IplImage* pImg = CreateRandomGray(kWidth, kHeight, 0, 255, 23 + nKind);
    if (nKind == 0)
        return pImg;
    for (int y = 0; y < kHeight; y++)
    {
        for (int x = 0; x < kWidth; x++)
        {
            if ((x / 4 + y / 4) % 2 == 0)
                Pixel8U(pImg, x, y) = (unsigned char)(40 * ((x / 4) % 7));
            if (x == 0 || y == 0 || x == kWidth - 1 || y == kHeight - 1)
                Pixel8U(pImg, x, y) = 250;
        }
    }
    return pImg;
}
const int kI2Kinds = 2;

class PackedWarpTest : public testing::TestWithParam<SWarpCase>
{
};

TEST_P(PackedWarpTest, MatchesWarpImageI2BitForBit)
{
    const SWarpCase& c = GetParam();
    CImageHolder pImgI1(CreateRandomGray(kWidth, kHeight, 0, 255, 5));
    CPixelMappingModel3DOF rigid;
    CWrappedRigidModel wrapped;
    CHoledRigidModel holed;
    SetCaseWarp(rigid, c);
    SetCaseWarp(wrapped.rigid, c);
    SetCaseWarp(holed.rigid, c);
    const CPixelMappingModel* apModels[] = {&rigid, &wrapped, &holed};
    const char* aszModels[] = {"rigid", "wrapped rigid", "holed rigid"};
    for (int nConfMap = 0; nConfMap < kConfMapKinds; nConfMap++)
    {
        CImageHolder pImgConfMap(CreateCaseConfMap(nConfMap));
        for (int nI2 = 0; nI2 < kI2Kinds; nI2++)
        {
            CImageHolder pImgI2(CreateCaseI2(nI2));
            for (int m = 0; m < 3; m++)
            {
                SCOPED_TRACE(std::string(aszModels[m]) + ", ConfMap " + std::to_string(nConfMap) + ", I2 " +
                             std::to_string(nI2));
                EXPECT_EQ(0, CountDifferences(pImgI1, pImgConfMap, pImgI2, *apModels[m]));
            }
        }
    }
}

// The rotation is about the centre; the shifts put the image's edges just inside or just
// outside I2's on every side (an x or y of -2^-20 is outside, of 2^-20 or width - 2^-20
// inside, of the width outside).
INSTANTIATE_TEST_SUITE_P(
    Warps, PackedWarpTest,
    testing::Values(SWarpCase{"identity", 0, 0, 0}, SWarpCase{"whole shift", 0, 3, -2},
                    SWarpCase{"just outside left and top", 0, -0x1p-20f, -0x1p-20f},
                    SWarpCase{"just inside left and top", 0, 0x1p-20f, 0x1p-20f},
                    SWarpCase{"last column and row", 0, 1 - 0x1p-18f, 1 - 0x1p-18f},
                    SWarpCase{"just outside right and bottom", 0, 1, 1},
                    SWarpCase{"subnormal fractions", 0, 1e-40f, 3e-39f},
                    SWarpCase{"small angle", 2, 1.3f, -0.7f}, SWarpCase{"small negative angle", -3.5f, -0.45f, 2.6f},
                    SWarpCase{"three columns in a group", 8, 2.5f, 1.25f},
                    SWarpCase{"thirty degrees", 30, 0.3f, 0.1f}, SWarpCase{"ninety degrees", 90, 0.5f, 0.25f},
                    SWarpCase{"half a turn", 180, -0.75f, 0.2f},
                    SWarpCase{"rows 62 apart in a group", 0, 0.5f, 0.1f, 4.12f},
                    SWarpCase{"rows 63 apart in a group", 0, 0.5f, 0.2f, 4.2f},
                    SWarpCase{"rows 64 apart in a group", 0, 0.5f, 0.3f, 4.27f}),
    CCaseName());

// NaN and infinite coefficients in the built-in model: every position NaN, or only x.
TEST(PackedWarp, NonFiniteRigidWarpGivesI1)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    const float aafWarps[][6] = {{kNaN, 0, 0, 0, 1, 0}, {1, 0, kInf, 0, 1, 0}, {1, kInf, 0, 0, 1, -kInf}};
    CImageHolder pImgI1(CreateRandomGray(kWidth, kHeight, 0, 255, 5));
    CImageHolder pImgI2(CreateCaseI2(1));
    for (const auto& afW : aafWarps)
    {
        CPixelMappingModel3DOF rigid;
        SetWarp(rigid, afW);
        for (int nConfMap = 0; nConfMap < kConfMapKinds; nConfMap++)
        {
            SCOPED_TRACE("ConfMap " + std::to_string(nConfMap));
            CImageHolder pImgConfMap(CreateCaseConfMap(nConfMap));
            EXPECT_EQ(0, CountDifferences(pImgI1, pImgConfMap, pImgI2, rigid));
        }
    }
}

// The built-in matrix models map a block at a time (eight pixels at once in the avx512
// tier): the same positions as MapPixel, with NaN where it maps none. Warps of each kind,
// one at a position's finest fractions, and homographies whose horizon crosses the image,
// so that the pixels beyond it take no neighbour, even where their quotients fall inside.
TEST(PackedWarp, BuiltInMatrixModelsMapAsTheirMapPixel)
{
    struct SMatrixCase
    {
        const char* szName;
        MotionKind kind;
        double adW[9];
    };
    const SMatrixCase aCases[] = {
        {"translation", MotionKind::Translation, {1, 0, 2.75, 0, 1, -1.5, 0, 0, 1}},
        {"translation by a fraction of a float", MotionKind::Translation, {1, 0, 0x1p-20, 0, 1, 1 - 0x1p-18, 0, 0, 1}},
        {"similarity", MotionKind::Similarity, {0.97, -0.12, 3.2, 0.12, 0.97, -2.1, 0, 0, 1}},
        {"affine", MotionKind::Affine, {1.04, 0.03, -1.7, -0.02, 0.96, 2.3, 0, 0, 1}},
        {"homography", MotionKind::Homography, {1.01, 0.02, 0.5, -0.01, 0.99, -0.4, 2e-4, -3e-4, 1}},
        {"homography with a horizon at x = 32", MotionKind::Homography, {1, 0, 0, 0, 1, 0, -1.0 / 32, 0, 1}},
        {"homography with a horizon across", MotionKind::Homography, {1, 0.1, 0, 0, 1, 0, -0.01, -0.01, 1}},
        // Beyond x = 32 both quotients' terms are negative: they would land inside I2.
        {"homography folding past its horizon", MotionKind::Homography, {-1, 0, 20, 0, -1, -1, -1.0 / 32, 0, 1}}};
    CImageHolder pImgI1(CreateRandomGray(kWidth, kHeight, 0, 255, 5));
    CImageHolder pImgI2(CreateCaseI2(1));
    for (const SMatrixCase& c : aCases)
    {
        std::unique_ptr<CScalableModel> pModel = CreateMotionModel(c.kind);
        ASSERT_TRUE(pModel->SetWarpMatrix(c.adW)) << c.szName;
        for (int nConfMap = 0; nConfMap < kConfMapKinds; nConfMap++)
        {
            SCOPED_TRACE(std::string(c.szName) + ", ConfMap " + std::to_string(nConfMap));
            CImageHolder pImgConfMap(CreateCaseConfMap(nConfMap));
            EXPECT_EQ(0, CountDifferences(pImgI1, pImgConfMap, pImgI2, *pModel));
        }
    }
}

// Shifts whose fraction f makes a + (b - a) * f land at or near an integer for the pairs
// with b - a a multiple of q: 1/q and its neighbouring floats, and 1/q moved by a few
// times the float evaluation's margin (kClearMargin) on either side, so that the truncation is
// decided on both sides of that margin, in float and in double. Vertical fractions too,
// and both together.
TEST(PackedWarp, ValuesNearAnIntegerTruncateAsThePlainWarp)
{
    CImageHolder pImgI1(CreateRandomGray(kWidth, kHeight, 0, 255, 5));
    CImageHolder pImgConfMap(CreateGray(kWidth, kHeight, 255));
    CImageHolder pImgI2(CreateRandomGray(kWidth, kHeight, 0, 255, 31));
    const double adOffsets[] = {0, 0.25, 0.5, 0.9, 1, 1.1, 2, 4, 16};
    int nCases = 0;
    int nDifferent = 0;
    for (int q = 1; q <= 255; q += q < 16 ? 1 : 17)
    {
        for (double dOffset : adOffsets)
        {
            for (int nSign : {-1, 1})
            {
                const float fFraction = (float)((1 + nSign * dOffset * kClearMargin) / q);
                if (!(fFraction > 0 && fFraction < 1))
                    continue;
                for (int nUlps = -2; nUlps <= 2; nUlps += dOffset == 0 ? 1 : 4)
                {
                    float fShift = fFraction;
                    for (int i = 0; i < std::abs(nUlps); i++)
                        fShift = std::nextafter(fShift, nUlps < 0 ? 0.0f : 1.0f);
                    const float afShifts[][2] = {{fShift, 0}, {0, fShift}, {fShift, 0.5f}, {0.25f, fShift}};
                    for (const auto& afShift : afShifts)
                    {
                        CPixelMappingModel3DOF rigid;
                        const float afW[6] = {1, 0, afShift[0], 0, 1, afShift[1]};
                        SetWarp(rigid, afW);
                        nDifferent += CountDifferences(pImgI1, pImgConfMap, pImgI2, rigid);
                        nCases++;
                    }
                }
            }
        }
    }
    EXPECT_GT(nCases, 1000);
    EXPECT_EQ(0, nDifferent);
}
}
