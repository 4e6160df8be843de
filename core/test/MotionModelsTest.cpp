// The motion models beyond the rigid one: their Jacobians, the inverse-compositional
// update, the form each keeps, the change of pyramid level, and the factory's names.
#include <cmath>
#include <cstring>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/MotionModels.h"

namespace
{
// Puts each warp model through the interface it shares with the others and compares matrices or
// mapped points with values worked out separately. Several tests set a 3x3 row-major warp with
// SetWarpMatrix, act on it with Update, ScaleWarp or MapPixel, and look at the outcome. Models
// come from CreateMotionModel, and CreateMatrixModel casts those whose StepMatrix is needed. The
// order of the kind arrays matters: kKindStarts and the parameter counts are matched to them by
// index.
const MotionKind kAllKinds[] = {MotionKind::Translation, MotionKind::Rigid, MotionKind::Similarity,
                                MotionKind::Affine, MotionKind::Homography};
const MotionKind kMatrixKinds[] = {MotionKind::Translation, MotionKind::Similarity, MotionKind::Affine,
                                   MotionKind::Homography};

// release() hands the raw pointer on, so the returned holder becomes the sole owner. The cast
// gives null for a model that is not a CMatrixWarpModel, hence the null assertion before use.
std::unique_ptr<CMatrixWarpModel> CreateMatrixModel(MotionKind kind)
{
    return std::unique_ptr<CMatrixWarpModel>(dynamic_cast<CMatrixWarpModel*>(CreateMotionModel(kind).release()));
}

// The caller owns the returned column; the update test gives it to a CMatHolder. Exactly nParams
// values are read, so pfValues needs at least that many.
CvMat* CreateSteps(int nParams, const float* pfValues)
{
    CvMat* pMat = cvCreateMat(nParams, 1, CV_32FC1);
    for (int k = 0; k < nParams; k++)
        Elem(pMat, k, 0) = pfValues[k];
    return pMat;
}

// adC must not be the same array as a or b: entries are written while later ones still read both
// inputs.
void Multiply(const double a[9], const double b[9], double adC[9])
{
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            adC[3 * r + c] = a[3 * r] * b[c] + a[3 * r + 1] * b[3 + c] + a[3 * r + 2] * b[6 + c];
}

double MaxDifference(const double a[9], const double b[9])
{
    double dMax = 0;
    for (int k = 0; k < 9; k++)
        dMax = std::fmax(dMax, std::fabs(a[k] - b[k]));
    return dMax;
}

// A step of each parameter that moves pixels by a few tenths of a pixel.
const float kSteps[8] = {0.3f, -0.2f, 0.7f, 0.25f, -0.4f, -0.6f, 0.15f, -0.1f};
const double kIdentity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};

TEST(MotionModels, JacobianMatchesFiniteDifferencesOfTheUpdate)
{
    const CvPoint2D32f aPoints[] = {{0, 0}, {175, 125}, {320, 0}, {12.5f, 240}, {300, 230}};
    for (MotionKind kind : kAllKinds)
    {
        SCOPED_TRACE(MotionKindName(kind));
        std::unique_ptr<CScalableModel> pModel = CreateMotionModel(kind);
        ASSERT_NE(nullptr, pModel);
        for (const CvPoint2D32f& pt : aPoints)
            EXPECT_TRUE(JacobianMatchesUpdates(*pModel, pt, 1.0f / 64, 2e-3));
    }
}

// A warp of each matrix kind, in the order of kMatrixKinds.
const double kKindStarts[4][9] = {{1, 0, 12.5, 0, 1, -7.25, 0, 0, 1},
                                  {1.02, -0.05, 12.5, 0.05, 1.02, -7.25, 0, 0, 1},
                                  {1.02, -0.05, 12.5, 0.04, 0.97, -7.25, 0, 0, 1},
                                  {1.02, -0.05, 12.5, 0.04, 0.97, -7.25, 2e-4, -1e-4, 1}};

TEST(MotionModels, UpdateUndoesTheStepFromAnyWarp)
{
    // W * dW * dW^-1 = W: the step goes on the right of the warp, in I1's coordinates.
    for (int k = 0; k < 4; k++)
    {
        const MotionKind kind = kMatrixKinds[k];
        SCOPED_TRACE(MotionKindName(kind));
        std::unique_ptr<CMatrixWarpModel> pModel = CreateMatrixModel(kind);
        ASSERT_NE(nullptr, pModel);
        CMatHolder pMatStep(CreateSteps(pModel->GetParamCount(), kSteps));
        double adStep[9], adW[9];
        pModel->StepMatrix(pMatStep, adStep);

        // From the identity: dW set as the warp, the update brings it back.
        ASSERT_TRUE(pModel->SetWarpMatrix(adStep));
        // With W = dW, both W * dW^-1 and dW^-1 * W give the identity, so this half checks the
        // inverse but not the side it is applied on.
        ASSERT_TRUE(pModel->Update(pMatStep));
        ASSERT_TRUE(pModel->GetWarpMatrix(adW));
        // The bound of 1e-12 is far finer than a float resolves near 1 (about 1e-7), so the warp
        // has to be kept and composed in double. The float steps do no harm, because StepMatrix
        // and Update read the same ones.
        EXPECT_LT(MaxDifference(adW, kIdentity), 1e-12);

        double adProduct[9];
        // Starting from W * dW settles the side: an inverse on the left would leave dW^-1 * W *
        // dW, which differs from W wherever the two do not commute. Two pure shifts do commute, so
        // the translation case cannot tell the sides apart.
        Multiply(kKindStarts[k], adStep, adProduct);
        ASSERT_TRUE(pModel->SetWarpMatrix(adProduct));
        ASSERT_TRUE(pModel->Update(pMatStep));
        ASSERT_TRUE(pModel->GetWarpMatrix(adW));
        EXPECT_LT(MaxDifference(adW, kKindStarts[k]), 1e-12);
    }
}

struct SFormCase
{
    const char* szName;
    MotionKind kind;
    double adW[9];
    bool bTaken;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the struct's
// namespace; without it a failure would print the case's raw bytes.
void PrintTo(const SFormCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class MotionModelFormTest : public testing::TestWithParam<SFormCase>
{
};

TEST_P(MotionModelFormTest, SetWarpMatrixTakesOnlyItsKind)
{
    const SFormCase& tc = GetParam();
    std::unique_ptr<CScalableModel> pModel = CreateMotionModel(tc.kind);
    // A pure shift has the form of every kind, so each model accepts it. It also differs from the
    // identity, so a refusal that reset the warp would be noticed.
    const double adBefore[9] = {1, 0, 3, 0, 1, -2, 0, 0, 1};
    ASSERT_TRUE(pModel->SetWarpMatrix(adBefore));
    EXPECT_EQ(tc.bTaken, pModel->SetWarpMatrix(tc.adW));
    double adW[9];
    ASSERT_TRUE(pModel->GetWarpMatrix(adW));
    if (tc.bTaken)
    {
        // Taken divided by W22.
        for (int k = 0; k < 9; k++)
            EXPECT_NEAR(tc.adW[k] / tc.adW[8], adW[k], 1e-6) << k;
        return;
    }
    // A refused matrix leaves the warp as it was.
    EXPECT_LT(MaxDifference(adW, adBefore), 1e-6);
}

const double kNaN = std::nan("");
const double kRotation[9] = {std::cos(0.1), -std::sin(0.1), 4, std::sin(0.1), std::cos(0.1), -3, 0, 0, 1};

// The similarity form needs W00 = W11 and W01 = -W10, which a lone 0.03 breaks. The singular
// affine has 1 * 4 - 2 * 2 = 0, and the singular homography's second row is twice its first. The
// scaled homography is read back halved: 2.1 / 2 = 1.05.
INSTANTIATE_TEST_SUITE_P(
    Cases, MotionModelFormTest,
    testing::Values(
        SFormCase{"translation takes a shift", MotionKind::Translation, {1, 0, 7, 0, 1, -9, 0, 0, 1}, true},
        SFormCase{"translation refuses a rotation", MotionKind::Translation,
                  {kRotation[0], kRotation[1], 4, kRotation[3], kRotation[4], -3, 0, 0, 1}, false},
        SFormCase{"rigid takes a rotation", MotionKind::Rigid,
                  {kRotation[0], kRotation[1], 4, kRotation[3], kRotation[4], -3, 0, 0, 1}, true},
        SFormCase{"rigid refuses a scale", MotionKind::Rigid, {1.1, 0, 4, 0, 1.1, -3, 0, 0, 1}, false},
        SFormCase{"rigid refuses a perspective", MotionKind::Rigid, {1, 0, 4, 0, 1, -3, 1e-4, 0, 1}, false},
        SFormCase{"similarity takes a scaled rotation", MotionKind::Similarity,
                  {1.1, -0.2, 4, 0.2, 1.1, -3, 0, 0, 1}, true},
        SFormCase{"similarity refuses a shear", MotionKind::Similarity, {1, 0.03, 4, 0, 1, -3, 0, 0, 1}, false},
        SFormCase{"affine takes a shear", MotionKind::Affine, {1.05, 0.03, 4, -0.02, 0.95, -3, 0, 0, 1}, true},
        SFormCase{"affine refuses a perspective", MotionKind::Affine, {1, 0, 4, 0, 1, -3, 0, 2e-4, 1}, false},
        SFormCase{"affine refuses a singular map", MotionKind::Affine, {1, 2, 4, 2, 4, -3, 0, 0, 1}, false},
        SFormCase{"homography takes a perspective, scaled", MotionKind::Homography,
                  {2.1, 0.06, 8, -0.04, 1.9, -6, 4e-4, -2e-4, 2}, true},
        SFormCase{"homography refuses W22 0", MotionKind::Homography, {1, 0, 4, 0, 1, -3, 0, 0, 0}, false},
        SFormCase{"homography refuses NaN", MotionKind::Homography, {1, 0, kNaN, 0, 1, -3, 0, 0, 1}, false},
        SFormCase{"homography refuses a singular matrix", MotionKind::Homography, {1, 2, 3, 2, 4, 6, 0, 0, 1},
                  false}),
    CCaseName());

TEST(MotionModels, ScaleWarpMapsScaledPositionsToScaledPositions)
{
    const double adW[9] = {1.03, 0.02, 14, -0.01, 0.98, -9, 1.5e-4, -2e-4, 1};
    const CvPoint2D32f aPoints[] = {{0, 0}, {175, 125}, {300, 20}};
    std::unique_ptr<CScalableModel> pModel = CreateMotionModel(MotionKind::Homography);
    for (double dFactor : {0.5, 0.125, 2.0})
    {
        ASSERT_TRUE(pModel->SetWarpMatrix(adW));
        std::unique_ptr<CScalableModel> pScaled = CreateMotionModel(MotionKind::Homography);
        ASSERT_TRUE(pScaled->SetWarpMatrix(adW));
        ASSERT_TRUE(pScaled->ScaleWarp(dFactor, cvPoint2D32f(0, 0)));
        for (const CvPoint2D32f& pt : aPoints)
        {
            CvPoint2D32f ptFull, ptScaled;
            ASSERT_TRUE(pModel->MapPixel(pt, ptFull));
            // For factor 0.5 and (175, 125), the full warp gives (196.75, 111.75) / 1.00125, about
            // (196.504, 111.610); the scaled model must send (87.5, 62.5) to half of that, about
            // (98.252, 55.805).
            ASSERT_TRUE(pScaled->MapPixel(cvPoint2D32f(pt.x * dFactor, pt.y * dFactor), ptScaled));
            EXPECT_NEAR(ptFull.x * dFactor, ptScaled.x, 1e-3);
            EXPECT_NEAR(ptFull.y * dFactor, ptScaled.y, 1e-3);
        }
    }
    EXPECT_FALSE(pModel->ScaleWarp(0, cvPoint2D32f(0, 0)));
    EXPECT_FALSE(pModel->ScaleWarp(kNaN, cvPoint2D32f(0, 0)));
}

TEST(MotionModels, AHomographyMapsNothingBeyondItsHorizon)
{
    std::unique_ptr<CScalableModel> pModel = CreateMotionModel(MotionKind::Homography);
    // The denominator is 1 - 0.01x: 0.5 at x = 50, 0 at x = 100 and -0.5 at x = 150. The last
    // point needs its own check, since dividing by a negative denominator still gives finite
    // coordinates.
    const double adW[9] = {1, 0, 0, 0, 1, 0, -0.01, 0, 1};
    ASSERT_TRUE(pModel->SetWarpMatrix(adW));
    CvPoint2D32f ptDst;
    EXPECT_TRUE(pModel->MapPixel(cvPoint2D32f(50, 10), ptDst));
    EXPECT_FALSE(pModel->MapPixel(cvPoint2D32f(100, 10), ptDst));
    EXPECT_FALSE(pModel->MapPixel(cvPoint2D32f(150, 10), ptDst));
}

TEST(MotionModels, NamesParseBackToTheirKinds)
{
    for (MotionKind kind : kAllKinds)
    {
        MotionKind parsed = MotionKind::Homography;
        ASSERT_TRUE(ParseMotionKind(MotionKindName(kind), &parsed));
        EXPECT_EQ(kind, parsed);
    }
    const char* aszBad[] = {"Affine", "", "rigid ", "projective", nullptr};
    for (const char* szBad : aszBad)
    {
        MotionKind kind = MotionKind::Similarity;
        EXPECT_FALSE(ParseMotionKind(szBad, &kind));
        EXPECT_EQ(MotionKind::Similarity, kind);
    }
    EXPECT_STREQ("unknown", MotionKindName((MotionKind)99));
    EXPECT_EQ(nullptr, CreateMotionModel((MotionKind)99));
}

TEST(MotionModels, ParameterCountsFollowTheKinds)
{
    // In the order of kAllKinds. The homography has 8, not 9, because its matrix is defined only
    // up to scale.
    const int anCounts[] = {2, 3, 4, 6, 8};
    for (int k = 0; k < 5; k++)
        EXPECT_EQ(anCounts[k], CreateMotionModel(kAllKinds[k])->GetParamCount()) << MotionKindName(kAllKinds[k]);
}
}
