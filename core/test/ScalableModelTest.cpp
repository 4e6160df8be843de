// How the rigid model takes part in coarse to fine and in a feature start: its warp is
// carried between pyramid levels and set from a rigid motion.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <ostream>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const float kNaN = std::numeric_limits<float>::quiet_NaN();

// A rotation by fAngleRad and a shift, as a 2 x 3 map.
CvMat* CreateRigid(double dAngle, float fShiftX, float fShiftY)
{
    // The caller owns the matrix; the tests hand it to a CMatHolder. The angle is in radians, and
    // the rows are (cos, -sin, x shift) and (sin, cos, y shift).
    CvMat* pMat = cvCreateMat(2, 3, CV_32FC1);
    Elem(pMat, 0, 0) = (float)std::cos(dAngle);
    Elem(pMat, 0, 1) = (float)-std::sin(dAngle);
    Elem(pMat, 0, 2) = fShiftX;
    Elem(pMat, 1, 0) = (float)std::sin(dAngle);
    Elem(pMat, 1, 1) = (float)std::cos(dAngle);
    Elem(pMat, 1, 2) = fShiftY;
    return pMat;
}

CvPoint2D32f Map(const CPixelMappingModel3DOF& model, CvPoint2D32f pt)
{
    CvPoint2D32f ptDst;
    model.MapPixel(pt, ptDst);
    return ptDst;
}

bool SameWarp(const CvMat* pMatA, const CvMat* pMatB)
{
    // Compares nine consecutive floats by their bytes, so both must be 3 x 3 float matrices
    // without row padding. Rounding differences count, as does 0 against -0.
    return std::memcmp(pMatA->data.ptr, pMatB->data.ptr, 9 * sizeof(float)) == 0;
}

const CvPoint2D32f kPoints[] = {{0, 0}, {175, 125}, {320, 0}, {12.5f, 240}};

TEST(ScalableModel, SetRigidWarpTakesTheMapAsTheWarp)
{
    CPixelMappingModel3DOF model;
    CMatHolder pMatRigid(CreateRigid(0.3, 28, -17));
    ASSERT_TRUE(model.SetRigidWarp(pMatRigid));
    // Exact equality: the entries must be taken over as they are, not rebuilt from an angle.
    for (int r = 0; r < 2; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(Elem(pMatRigid, r, c), Elem(model.pMatW, r, c));
    EXPECT_EQ(0, Elem(model.pMatW, 2, 0));
    EXPECT_EQ(0, Elem(model.pMatW, 2, 1));
    EXPECT_EQ(1, Elem(model.pMatW, 2, 2));
}

TEST(ScalableModel, ScaleWarpCarriesARigidWarpToAnotherLevel)
{
    // Powers of two, so scaling by them adds no rounding of its own; they go both to coarser and
    // to finer levels.
    const double adFactors[] = {0.5, 0.0625, 2, 8};
    for (double dFactor : adFactors)
    {
        SCOPED_TRACE(dFactor);
        CPixelMappingModel3DOF fine, coarse;
        CMatHolder pMatRigid(CreateRigid(-0.25, 28, -17));
        ASSERT_TRUE(fine.SetRigidWarp(pMatRigid));
        ASSERT_TRUE(coarse.SetRigidWarp(pMatRigid));
        // The expectation below does not contain the anchor: for a warp that is already rigid, its
        // choice must not matter.
        ASSERT_TRUE(coarse.ScaleWarp(dFactor, cvPoint2D32f(60, 40)));
        // The coarse warp maps f * p to f * W(p).
        for (const CvPoint2D32f& pt : kPoints)
        {
            // With factor 0.5 the origin maps to (28, -17) in the fine model and must map to (14,
            // -8.5) in the coarse one. The rotation stays and the shift scales.
            const CvPoint2D32f ptFine = Map(fine, pt);
            const CvPoint2D32f ptCoarse = Map(coarse, cvPoint2D32f(pt.x * dFactor, pt.y * dFactor));
            // The tolerance grows with the factor because the coordinates do: 0.008 for factor 8,
            // but never less than 0.001.
            EXPECT_NEAR(ptFine.x * dFactor, ptCoarse.x, 1e-3 * std::max(1.0, dFactor));
            EXPECT_NEAR(ptFine.y * dFactor, ptCoarse.y, 1e-3 * std::max(1.0, dFactor));
        }
    }
}

TEST(ScalableModel, ScaleWarpLeavesTheIdentityExact)
{
    CPixelMappingModel3DOF model, identity;
    const double adFactors[] = {0.0625, 0.5, 2, 16};
    for (double dFactor : adFactors)
    {
        // The same model is scaled again and again without a reset, so an error left by one factor
        // would also show at the next.
        ASSERT_TRUE(model.ScaleWarp(dFactor, cvPoint2D32f(175, 125)));
        EXPECT_TRUE(SameWarp(identity.pMatW, model.pMatW)) << dFactor;
    }
}

TEST(ScalableModel, ScaleWarpUndoesTheShrinkOfSmallAngleStepsAboutTheAnchor)
{
    CPixelMappingModel3DOF model;
    // The first element is the small angle wz = 0.2, giving the determinant 1 / (1 + 0.04) = 1 /
    // 1.04, about 0.96, that is checked below.
    CMatHolder pMatStep(CreateVector({0.2f, 5, -3}));
    ASSERT_TRUE(model.Update(pMatStep));
    // Each step's inverse scales by 1 / (1 + wz^2).
    const double dDetBefore = Elem(model.pMatW, 0, 0) * (double)Elem(model.pMatW, 1, 1) -
                              Elem(model.pMatW, 0, 1) * (double)Elem(model.pMatW, 1, 0);
    ASSERT_NEAR(1 / 1.04, dDetBefore, 1e-6);
    // The ratio of the two entries does not depend on their common scale, so this angle can be
    // compared before and after the shrink is undone.
    const double dAngleBefore = std::atan2(Elem(model.pMatW, 1, 0), Elem(model.pMatW, 0, 0));
    const CvPoint2D32f ptAnchor = cvPoint2D32f(175, 125);
    const CvPoint2D32f ptBefore = Map(model, ptAnchor);

    // Factor 1 changes no level, which leaves the return to a pure rotation as the only effect.
    // That moves points in general, so the shift must be adjusted to keep the anchor's image in
    // place.
    ASSERT_TRUE(model.ScaleWarp(1, ptAnchor));
    // The first column is read as cosine and sine; the checks that follow require the second
    // column to match it and its length to be 1.
    const float fCos = Elem(model.pMatW, 0, 0), fSin = Elem(model.pMatW, 1, 0);
    EXPECT_FLOAT_EQ(fCos, Elem(model.pMatW, 1, 1));
    EXPECT_FLOAT_EQ(-fSin, Elem(model.pMatW, 0, 1));
    EXPECT_NEAR(1, fCos * (double)fCos + fSin * (double)fSin, 1e-6);
    EXPECT_NEAR(dAngleBefore, std::atan2(fSin, fCos), 1e-6);
    const CvPoint2D32f ptAfter = Map(model, ptAnchor);
    EXPECT_NEAR(ptBefore.x, ptAfter.x, 1e-3);
    EXPECT_NEAR(ptBefore.y, ptAfter.y, 1e-3);
}

// Holds either a bad factor or a bad matrix: nRows 0 selects ScaleWarp with dFactor, any other
// value selects SetRigidWarp, and dFactor is then not used.
struct SRefusalCase
{
    const char* szName;
    double dFactor;
    // The matrix handed to SetRigidWarp: rows, columns, type, and a NaN in it.
    int nRows;
    int nCols;
    int nType;
    bool bNaN;
};

void PrintTo(const SRefusalCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class ScalableModelRefusalTest : public testing::TestWithParam<SRefusalCase>
{
};

TEST_P(ScalableModelRefusalTest, LeavesTheWarpAsItWas)
{
    const SRefusalCase& tc = GetParam();
    CPixelMappingModel3DOF model;
    // Moves the warp off the identity first, so that a refusal which reset the model would be
    // noticed.
    CMatHolder pMatStep(CreateVector({0.05f, 5, -3}));
    ASSERT_TRUE(model.Update(pMatStep));
    // A deep copy, since the model's own matrix is what a faulty refusal would overwrite.
    CMatHolder pMatBefore(cvCloneMat(model.pMatW));
    if (tc.nRows == 0)
    {
        EXPECT_FALSE(model.ScaleWarp(tc.dFactor, cvPoint2D32f(10, 10)));
    }
    else
    {
        CMatHolder pMatRigid(cvCreateMat(tc.nRows, tc.nCols, tc.nType));
        // Ones on the diagonal make an otherwise valid map, so the refusal is due to the shape,
        // the type or the NaN alone.
        cvSetIdentity(pMatRigid, cvRealScalar(1));
        if (tc.bNaN)
            Elem(pMatRigid, 1, 2) = kNaN;
        EXPECT_FALSE(model.SetRigidWarp(pMatRigid));
    }
    EXPECT_TRUE(SameWarp(pMatBefore, model.pMatW));
}

// Each case has a single fault. The last one has the right shape and type, so only a check of the
// values can refuse it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScalableModelRefusalTest,
    testing::Values(SRefusalCase{"factor 0", 0, 0, 0, 0, false}, SRefusalCase{"negative factor", -0.5, 0, 0, 0, false},
                    SRefusalCase{"NaN factor", kNaN, 0, 0, 0, false},
                    SRefusalCase{"infinite factor", std::numeric_limits<double>::infinity(), 0, 0, 0, false},
                    SRefusalCase{"3 x 3 matrix", 1, 3, 3, CV_32FC1, false},
                    SRefusalCase{"double matrix", 1, 2, 3, CV_64FC1, false},
                    SRefusalCase{"NaN in the matrix", 1, 2, 3, CV_32FC1, true}),
    CCaseName());

TEST(ScalableModel, SetRigidWarpRefusesNull)
{
    // The second model is never touched and serves as the expected warp.
    CPixelMappingModel3DOF model, identity;
    EXPECT_FALSE(model.SetRigidWarp(NULL));
    EXPECT_TRUE(SameWarp(identity.pMatW, model.pMatW));
}
}
