// The options call's ways to large motions on synthetic scenes: the fallback of a
// feature start, a model of the caller's own in coarse to fine, the level counts, and
// a coarse level that has lost its ConfMap.
#include <cmath>
#include <cstring>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"
#include "regcore/ScalableModel.h"

namespace
{
// Both matrices must be 3 x 3 CV_32FC1 with no gaps between rows, since nine floats are compared
// as one run of bytes. The comparison is stricter than ==: 0 and -0 count as different.
bool SameWarp(const CvMat* pMatA, const CvMat* pMatB)
{
    return std::memcmp(pMatA->data.ptr, pMatB->data.ptr, 9 * sizeof(float)) == 0;
}

// A pure shift, with two parameters: the core's generic paths, carried between levels
// like the rigid model's shift; it cannot take a rotation.
class CShiftModel : public CScalableModel
{
public:
    // Two parameters make the step a 2 x 1 column, as Update reads it, and the Jacobian 2 x 2.
    int GetParamCount() const override { return 2; }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        ptDst = cvPoint2D32f(ptSrc.x + fShiftX, ptSrc.y + fShiftY);
        return true;
    }
    bool Reset() override
    {
        fShiftX = fShiftY = 0;
        return true;
    }
    // The inverse of the step's shift goes after the warp.
    bool Update(const CvMat* pMatDeltaP) override
    {
        // For pure shifts the inverse is a negation and composition is a sum, so the order of the
        // two does not matter. A shift of 5 and a step of 0.5 give 4.5.
        fShiftX -= CV_MAT_ELEM(*pMatDeltaP, float, 0, 0);
        fShiftY -= CV_MAT_ELEM(*pMatDeltaP, float, 1, 0);
        return true;
    }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f&) const override
    {
        // The derivative of x + shift with respect to the shift is the identity at every point, so
        // the point is left unnamed. cvSetIdentity also zeroes the other elements, so nothing
        // remains from an earlier use of the matrix.
        cvSetIdentity(pMatJacobian, cvRealScalar(1));
        return true;
    }
    // A shift measured in pixels scales with the image: a factor of 0.5 turns (27, -13) into
    // (13.5, -6.5). The point can be ignored because a shift is the same everywhere.
    bool ScaleWarp(double dFactor, const CvPoint2D32f&) override
    {
        fShiftX = (float)(fShiftX * dFactor);
        fShiftY = (float)(fShiftY * dFactor);
        return true;
    }
    // Refusing without touching the shift lets the aligner go on from the model's own start, which
    // AModelThatCannotTakeTheRigidMotionKeepsItsOwnStart relies on.
    bool SetRigidWarp(const CvMat*) override { return false; }

    float fShiftX = 0;
    float fShiftY = 0;
};

TEST(LargeMotion, FeatureStartOnAFeaturelessPictureFallsBackToThePlainRegistration)
{
    // Long-wave sines hold no corner for ORB.
    CRotatedScene scene(3, 4, -2);
    CPixelMappingModel3DOF started, plain;
    CRegistrationOptions options;
    options.bFeatureStart = true;
    CImageAligner aligner;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &started, options, &summary));
    EXPECT_FALSE(summary.bFeatureStartUsed);
    ASSERT_NE(nullptr, summary.szFeatureFallback);
    EXPECT_STREQ("feature start: too few keypoints", summary.szFeatureFallback);
    // The fallback has its own text; szFailure stays null because the registration itself
    // succeeded.
    EXPECT_EQ(nullptr, summary.szFailure);
    EXPECT_EQ(1, summary.nPyramidLevels);

    // From the model's own warp, to the bit as the classic call.
    int nIters = 0;
    // The classic call runs on a second, fresh model, so both registrations start from the same
    // warp and any influence of the failed feature start would show in the bits or in the
    // iteration count.
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &plain, 0.01f, &nIters, 0.01f, 1));
    EXPECT_TRUE(SameWarp(plain.pMatW, started.pMatW));
    EXPECT_EQ(nIters, summary.nLastIter);
}

TEST(LargeMotion, AModelThatCannotTakeTheRigidMotionKeepsItsOwnStart)
{
    CImageHolder pImgI1(CreateFeaturePicture(320, 240));
    // With I2 a copy of I1 the model's starting shift of 0 is already the answer, so the shifts
    // can be compared with 0 exactly below.
    CImageHolder pImgI2(cvCloneImage(pImgI1));
    CImageHolder pImgConfMap(CreateConfMap(320, 240, cvRect(100, 50, 150, 150), 255));
    CShiftModel model;
    CRegistrationOptions options;
    options.bFeatureStart = true;
    CImageAligner aligner;
    CRegistrationSummary summary;
    EXPECT_TRUE(aligner.Register(pImgI1, pImgConfMap, pImgI2, &model, options, &summary));
    EXPECT_FALSE(summary.bFeatureStartUsed);
    // The feature search itself succeeded, and its inliers are still reported. Only the model's
    // SetRigidWarp turned the motion down.
    EXPECT_GE(summary.nFeatureInliers, 12);
    EXPECT_STREQ("feature start: the model cannot take the rigid motion", summary.szFeatureFallback);
    EXPECT_EQ(0, model.fShiftX);
    EXPECT_EQ(0, model.fShiftY);
}

TEST(LargeMotion, CoarseToFineCarriesAModelOfTheCallersOwn)
{
    // The angle is 0 because CShiftModel could not follow a rotation.
    CRotatedScene scene(0, 27, -13);
    CShiftModel model;
    CRegistrationOptions options;
    options.nPyramidLevels = 0;
    options.fEps = 0.001f;
    CImageAligner aligner;
    CRegistrationSummary summary;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, options, &summary))
        << summary.szFailure;
    // Five levels halve the image four times, so the shift of (27, -13) is only about (1.7, -0.8)
    // pixels at the coarsest.
    EXPECT_EQ(5, summary.nPyramidLevels);
    // The result is in pixels of the full image, so the shift must have been scaled back up on the
    // way through the levels.
    EXPECT_NEAR(27, model.fShiftX, 0.05);
    EXPECT_NEAR(-13, model.fShiftY, 0.05);
}

struct SLevelCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    CvRect rect;
    // 0 leaves the count to the aligner.
    int nRequested;
    // 0 when the request is refused.
    int nLevels;
};

void PrintTo(const SLevelCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class PyramidLevelTest : public testing::TestWithParam<SLevelCase>
{
};

TEST_P(PyramidLevelTest, RegistersOverTheLevelsItCanHave)
{
    const SLevelCase& tc = GetParam();
    CRotatedScene scene(2, 1.5f, -1, tc.nWidth, tc.nHeight, tc.rect);
    CPixelMappingModel3DOF model;
    CRegistrationOptions options;
    options.nPyramidLevels = tc.nRequested;
    CImageAligner aligner;
    CRegistrationSummary summary;
    const bool bRegistered =
        aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, options, &summary);
    if (tc.nLevels == 0)
    {
        EXPECT_FALSE(bRegistered);
        EXPECT_EQ(RegistrationEnd::BadInput, summary.end);
        EXPECT_STREQ("more pyramid levels than the image size allows", summary.szFailure);
        // A new model holds the identity, so this shows that the refusal came before any change to
        // the caller's warp.
        CPixelMappingModel3DOF identity;
        EXPECT_TRUE(SameWarp(identity.pMatW, model.pMatW));
        return;
    }
    EXPECT_TRUE(bRegistered) << summary.szFailure;
    EXPECT_EQ(tc.nLevels, summary.nPyramidLevels);
}

// On 60 x 40 the smaller side runs 40, 20, 10, and 10 is under the limit of 12, so two levels
// remain. The 8 x 8 region keeps just 2 x 2 weighted pixels after one halving, so the automatic
// choice stays at one level there.
INSTANTIATE_TEST_SUITE_P(
    Cases, PyramidLevelTest,
    testing::Values(
        // Halving while the smaller side stays at least 12 pixels: 240, 120, 60, 30, 15.
        SLevelCase{"automatic at the default size", 320, 240, {100, 50, 150, 150}, 0, 5},
        SLevelCase{"automatic on a small image", 60, 40, {10, 8, 40, 26}, 0, 2},
        // The coarser levels keep too little of an 8 x 8 region.
        SLevelCase{"automatic on a small region", 320, 240, {150, 100, 8, 8}, 0, 1},
        SLevelCase{"three levels", 320, 240, {100, 50, 150, 150}, 3, 3},
        SLevelCase{"four levels", 320, 240, {100, 50, 150, 150}, 4, 4},
        // The sixth level is 10 x 8, a seventh would be 5 x 4.
        SLevelCase{"seven levels", 320, 240, {100, 50, 150, 150}, 7, 0}),
    CCaseName());

struct STinyCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    // Among the sizes below this holds only for 16 x 16, which halves to 8 x 8; 8 x 8 itself would
    // halve to 4 x 4.
    bool bTwoLevelsFit;
};

void PrintTo(const STinyCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class TinyImageTest : public testing::TestWithParam<STinyCase>
{
};

// ORB keeps 31 pixels off the borders: no keypoint fits images this small. The feature
// start falls back, and the registration ends as it would without one, at every level
// setting; only a level count the size cannot have is refused, with or without it.
TEST_P(TinyImageTest, FeatureStartFallsBackAtEveryLevelSetting)
{
    const STinyCase& tc = GetParam();
    // Different seeds give two unrelated noise images, so the registration need not succeed. The
    // test asks only that it ends the same way with and without the feature start.
    CImageHolder pImgI1(CreateRandomGray(tc.nWidth, tc.nHeight, 0, 255, 1));
    CImageHolder pImgI2(CreateRandomGray(tc.nWidth, tc.nHeight, 0, 255, 2));
    CImageHolder pImgConfMap(CreateGray(tc.nWidth, tc.nHeight, 255));
    for (int nLevels : {0, 1, 2})
    {
        SCOPED_TRACE("levels " + std::to_string(nLevels));
        CRegistrationOptions options;
        options.nPyramidLevels = nLevels;
        CImageAligner aligner;
        CPixelMappingModel3DOF plain, started;
        CRegistrationSummary plainSummary, startedSummary;
        const bool bPlain = aligner.Register(pImgI1, pImgConfMap, pImgI2, &plain, options, &plainSummary);
        // This flag is the only difference between the two calls; each has its own model, starting
        // at the identity.
        options.bFeatureStart = true;
        const bool bStarted = aligner.Register(pImgI1, pImgConfMap, pImgI2, &started, options, &startedSummary);

        EXPECT_EQ(bPlain, bStarted);
        EXPECT_EQ(plainSummary.end, startedSummary.end) << RegistrationEndName(startedSummary.end);
        // EXPECT_STREQ takes two null pointers as equal, so this also covers runs in which neither
        // call failed.
        EXPECT_STREQ(plainSummary.szFailure, startedSummary.szFailure);
        EXPECT_TRUE(SameWarp(plain.pMatW, started.pMatW));
        EXPECT_FALSE(startedSummary.bFeatureStartUsed);
        // A level count that does not fit is refused as bad input, so the fallback text is not
        // checked for it.
        if (nLevels == 2 && !tc.bTwoLevelsFit)
        {
            EXPECT_EQ(RegistrationEnd::BadInput, startedSummary.end);
            EXPECT_STREQ("more pyramid levels than the image size allows", startedSummary.szFailure);
            continue;
        }
        EXPECT_NE(RegistrationEnd::BadInput, startedSummary.end) << startedSummary.szFailure;
        EXPECT_STREQ("feature start: too few keypoints", startedSummary.szFeatureFallback);
    }
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyImageTest,
                         testing::Values(STinyCase{"one pixel", 1, 1, false}, STinyCase{"3 x 2", 3, 2, false},
                                         STinyCase{"7 x 7", 7, 7, false}, STinyCase{"7 x 40", 7, 40, false},
                                         STinyCase{"40 x 7", 40, 7, false}, STinyCase{"8 x 8", 8, 8, false},
                                         STinyCase{"16 x 16", 16, 16, true}),
                         CCaseName());

TEST(LargeMotion, ACoarseLevelWithoutConfMapFailsWithTheReason)
{
    // A reduced weight is the smallest of its 5 x 5 footprint, so the region shrinks faster than
    // the image. Columns 150 to 157 leave only 76 and 77 at the second level, and rows 100 to 107
    // leave 51 and 52. At the third level no footprint fits inside those 2 x 2 pixels, so every
    // weight is 0 and the Hessian is singular.
    CRotatedScene scene(2, 1.5f, -1, 320, 240, cvRect(150, 100, 8, 8));
    CPixelMappingModel3DOF model, identity;
    CRegistrationOptions options;
    options.nPyramidLevels = 3;
    CImageAligner aligner;
    CRegistrationSummary summary;
    EXPECT_FALSE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, options, &summary));
    EXPECT_EQ(RegistrationEnd::SingularHessian, summary.end);
    EXPECT_STREQ("the Hessian of a coarser pyramid level is singular: too little of ConfMap is left at that size",
                 summary.szFailure);
    // The warp is back in the images' own coordinates.
    EXPECT_TRUE(SameWarp(identity.pMatW, model.pMatW));
}

TEST(LargeMotion, RepeatedRegistrationsReuseTheLevelsWithTheSameResult)
{
    CRotatedScene scene(-6, 14, 9);
    // The other size makes the aligner replace its levels between the two equal runs: 120 halves
    // to 15 in three steps, where 240 takes four.
    CRotatedScene smaller(1, 2, 1, 160, 120, cvRect(30, 20, 90, 80));
    CRegistrationOptions options;
    options.nPyramidLevels = 0;
    CImageAligner aligner;
    CPixelMappingModel3DOF first, between, second;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &first, options, NULL));
    ASSERT_TRUE(aligner.Register(smaller.pImgI1, smaller.pImgConfMap, smaller.pImgI2, &between, options, NULL));
    // The last registration thus follows both a change of size and a release, and must still
    // repeat the first to the bit: nothing left from earlier calls may influence a result.
    aligner.Release();
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &second, options, NULL));
    EXPECT_TRUE(SameWarp(first.pMatW, second.pMatW));
}
}
