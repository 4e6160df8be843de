/*
 * Tests when an aligner's images and matrices are created, kept, rebuilt and released. Shape
 * helpers check each buffer's size and type, and they can't tell a kept buffer from a new one of
 * the same shape. Content does that: either the step of a precomputed three-pixel registration is
 * taken before and after an Alloc, or marks are written into the buffers and read back. The
 * reference step or the marks must therefore come before the Alloc under test. Two case tables
 * drive the refused and the partly rebuilding Allocs, and the last test compares a reused aligner
 * with a fresh one.
 */
#include <climits>
#include <cstring>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "AlignerAccess.h"
#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
// Holds only when all the buffers are absent together, so a half-built aligner counts as not
// empty. A buffer added to the aligner has to be added here and in ExpectAllocated, or these tests
// won't notice it.
bool IsEmpty(const CImageAligner& aligner)
{
    return aligner.pImgWarpedI2 == NULL && aligner.pImgGradX == NULL && aligner.pImgGradY == NULL &&
           aligner.vecSDImages.empty() && aligner.pMatB == NULL && aligner.pMatHessianInv == NULL &&
           aligner.pMatHessian == NULL && aligner.pMatStep == NULL && aligner.pMatPrevDeltaP == NULL &&
           aligner.pMatDeltaP == NULL;
}

void ExpectImage(const IplImage* pImg, int nWidth, int nHeight, int nDepth, const char* szName)
{
    // A fatal assertion returns from this helper alone: a null image gives one failure and is not
    // dereferenced, while the calling test goes on.
    ASSERT_NE(nullptr, pImg) << szName;
    EXPECT_EQ(nWidth, pImg->width) << szName;
    EXPECT_EQ(nHeight, pImg->height) << szName;
    EXPECT_EQ(nDepth, pImg->depth) << szName;
    EXPECT_EQ(1, pImg->nChannels) << szName;
}

void ExpectMat(const CvMat* pMat, int nRows, int nCols, const char* szName)
{
    ASSERT_NE(nullptr, pMat) << szName;
    EXPECT_EQ(nRows, pMat->rows) << szName;
    EXPECT_EQ(nCols, pMat->cols) << szName;
    // The type field of a CvMat also carries a signature and flags, so CV_MAT_TYPE masks them off
    // before the comparison.
    EXPECT_EQ(CV_32FC1, CV_MAT_TYPE(pMat->type)) << szName;
}

// The full shape of an allocated aligner for nWidth x nHeight and n parameters.
void ExpectAllocated(const CImageAligner& aligner, int nWidth, int nHeight, int nParams)
{
    ExpectImage(aligner.pImgWarpedI2, nWidth, nHeight, IPL_DEPTH_8U, "pImgWarpedI2");
    ExpectImage(aligner.pImgGradX, nWidth, nHeight, IPL_DEPTH_32F, "pImgGradX");
    ExpectImage(aligner.pImgGradY, nWidth, nHeight, IPL_DEPTH_32F, "pImgGradY");
    // One steepest-descent image per parameter. A wrong count leaves the function here, and the
    // matrices below go unchecked.
    ASSERT_EQ((size_t)nParams, aligner.vecSDImages.size());
    for (IplImage* pImg : aligner.vecSDImages)
        ExpectImage(pImg, nWidth, nHeight, IPL_DEPTH_32F, "SD image");
    ExpectMat(aligner.pMatB, nParams, 1, "pMatB");
    ExpectMat(aligner.pMatHessianInv, nParams, nParams, "pMatHessianInv");
    ExpectMat(aligner.pMatHessian, nParams, nParams, "pMatHessian");
    ExpectMat(aligner.pMatStep, nParams, 1, "pMatStep");
    ExpectMat(aligner.pMatPrevDeltaP, nParams, 1, "pMatPrevDeltaP");
    ExpectMat(aligner.pMatDeltaP, nParams, 1, "pMatDeltaP");
}

// A precomputed three-pixel registration: what a kept buffer must still hold is the
// step it gives without a new Precompute.
class CPrecomputedAligner
{
public:
    CPrecomputedAligner()
    {
        // The && keeps Precompute from running on an aligner whose Alloc failed. The outcome goes
        // into bReady because a constructor can't use gtest's fatal assertions; a test asserts
        // bReady before it takes a step.
        bReady = aligner.Alloc(&model, ThreePixelFixture::kWidth, ThreePixelFixture::kHeight) &&
                 aligner.Precompute(pImgI1, pImgConf, &model);
        if (bReady)
            cvSet(aligner.pImgWarpedI2, cvScalarAll(5), NULL);
    }

    // F and the step from a fixed warped image.
    float Step(CvMat* pMatDeltaP)
    {
        // Filled again before each step, so that both steps of a comparison see the same warped
        // image and a difference must come from what the aligner kept. A change to this image's
        // content alone is therefore not detected through Step.
        cvSet(aligner.pImgWarpedI2, cvScalarAll(5), NULL);
        return aligner.ComputeStep(&model, pImgI1, pImgConf, pMatZero, pMatDeltaP);
    }

    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    CImageHolder pImgI1{ThreePixelFixture::CreateI1()};
    CImageHolder pImgConf{ThreePixelFixture::CreateConfMap()};
    CMatHolder pMatZero{CreateVector({0, 0, 0})};
    bool bReady;
};

// The step after an Alloc equals the step before it, to the bit: the precomputation
// survived.
void ExpectPrecomputationKept(CPrecomputedAligner& precomputed, float fErrorBefore, CvMat* pMatBefore)
{
    CMatHolder pMatAfter(CreateVector({7, 7, 7}));
    EXPECT_EQ(fErrorBefore, precomputed.Step(pMatAfter));
    for (int i = 0; i < 3; i++)
        EXPECT_EQ(Elem(pMatBefore, i, 0), Elem(pMatAfter, i, 0)) << "dp_" << i;
}
}

TEST(AlignerBuffers, NewAlignerIsEmptyAndReleaseKeepsItSo)
{
    CImageAligner aligner;
    EXPECT_TRUE(IsEmpty(aligner));
    aligner.Release();
    // The second call runs on an aligner that is already empty.
    aligner.Release();
    EXPECT_TRUE(IsEmpty(aligner));
}

struct SBadAllocCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    // -1 for a null model.
    int nParams;
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// SBadAllocCase; without it a failing case would be printed as raw bytes.
void PrintTo(const SBadAllocCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class AllocRejectsTest : public testing::TestWithParam<SBadAllocCase>
{
};

TEST_P(AllocRejectsTest, BadArgumentsLeaveTheAlignerAsItWas)
{
    const SBadAllocCase& tc = GetParam();
    CSpyModel model(tc.nParams);
    // Only a negative count selects the null model: -1 passes NULL, while 0 passes a real model
    // without parameters, which is a different reason to refuse.
    const CPixelMappingModel* pModel = tc.nParams < 0 ? NULL : &model;

    CImageAligner emptyAligner;
    EXPECT_FALSE(emptyAligner.Alloc(pModel, tc.nWidth, tc.nHeight)) << tc.szName;
    EXPECT_TRUE(IsEmpty(emptyAligner)) << tc.szName;

    // A precomputed aligner of another size must not be resized or emptied either.
    CPrecomputedAligner precomputed;
    ASSERT_TRUE(precomputed.bReady);
    CMatHolder pMatBefore(CreateVector({7, 7, 7}));
    const float fErrorBefore = precomputed.Step(pMatBefore);
    EXPECT_FALSE(precomputed.aligner.Alloc(pModel, tc.nWidth, tc.nHeight)) << tc.szName;
    // The shape is checked first, with the 3 parameters of the fixture's own model and not the
    // case's, then the content through the step.
    ExpectAllocated(precomputed.aligner, ThreePixelFixture::kWidth, ThreePixelFixture::kHeight, 3);
    ExpectPrecomputationKept(precomputed, fErrorBefore, pMatBefore);
}

// The limit is 2^31 - 1 = 2147483647. 23200 * 23200 floats take 2152960000 bytes, and a row of
// 600000000 floats takes 2400000000. A Hessian of 23171 parameters takes 23171 * 23171 * 4 =
// 2147580964 bytes, just too many, where 23170 would take 2147395600 and fit. A row of 1 << 26
// floats is only 2^28 bytes but 2^31 bits, one more than an int holds.
INSTANTIATE_TEST_SUITE_P(
    Cases, AllocRejectsTest,
    testing::Values(SBadAllocCase{"width 0", 0, 5, 3}, SBadAllocCase{"negative width", -4, 5, 3},
                    SBadAllocCase{"height 0", 7, 0, 3}, SBadAllocCase{"negative height", 7, -1, 3},
                    SBadAllocCase{"null model", 7, 5, -1}, SBadAllocCase{"no parameters", 7, 5, 0},
                    // A float image's byte count must fit the int of an IplImage.
                    SBadAllocCase{"float images beyond 2 GB", 23200, 23200, 3},
                    SBadAllocCase{"float rows beyond 2 GB", 600000000, 1, 3},
                    SBadAllocCase{"Hessian beyond 2 GB", 7, 5, 30000},
                    SBadAllocCase{"Hessian one parameter beyond 2 GB", 7, 5, 23171},
                    // Products of these overflow 64 bits, or an int within OpenCV.
                    SBadAllocCase{"1.5e9 parameters", 7, 5, 1500000000},
                    SBadAllocCase{"INT_MAX parameters", 7, 5, INT_MAX},
                    SBadAllocCase{"INT_MAX x INT_MAX", INT_MAX, INT_MAX, 3},
                    SBadAllocCase{"INT_MAX wide", INT_MAX, 1, 3}, SBadAllocCase{"INT_MAX tall", 1, INT_MAX, 3},
                    SBadAllocCase{"a float row's bits beyond an int", 1 << 26, 1, 3},
                    SBadAllocCase{"everything INT_MAX", INT_MAX, INT_MAX, INT_MAX}),
    CCaseName());

TEST(AlignerBuffers, AllocSizesEveryBufferForTheModel)
{
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    // Width and height differ, so buffers made with the two swapped would fail.
    ASSERT_TRUE(aligner.Alloc(&model, 13, 6));
    ExpectAllocated(aligner, 13, 6, 3);
}

TEST(AlignerBuffers, SecondAllocOfTheSameShapeKeepsThePrecomputation)
{
    CPrecomputedAligner precomputed;
    ASSERT_TRUE(precomputed.bReady);
    CMatHolder pMatBefore(CreateVector({7, 7, 7}));
    const float fErrorBefore = precomputed.Step(pMatBefore);
    ASSERT_TRUE(precomputed.aligner.Alloc(&precomputed.model, ThreePixelFixture::kWidth, ThreePixelFixture::kHeight));
    ExpectPrecomputationKept(precomputed, fErrorBefore, pMatBefore);

    // Another model with the same parameter count fits the same buffers.
    CSpyModel otherModel(3);
    // Only the Alloc sees the other model; the step afterwards still uses the fixture's own.
    ASSERT_TRUE(precomputed.aligner.Alloc(&otherModel, ThreePixelFixture::kWidth, ThreePixelFixture::kHeight));
    ExpectPrecomputationKept(precomputed, fErrorBefore, pMatBefore);
}

// A group that had to be rebuilt shows it by its new shape. A kept group shows it by
// its content: a mark written before the Alloc is still there. (A rebuilt one may hold
// the mark too, since a freed block may come back, so only keeping is tested.)
struct SReallocCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    int nParams;
    // False means that the content isn't checked, not that a rebuild is proven. The images meant
    // are the warped one and the two gradients, since the number of steepest-descent images
    // follows the parameter count.
    bool bKeepsImages;
    bool bKeepsMatrices;
};

void PrintTo(const SReallocCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class ReallocTest : public testing::TestWithParam<SReallocCase>
{
};

TEST_P(ReallocTest, RebuildsOnlyTheGroupsThatNoLongerFit)
{
    const SReallocCase& tc = GetParam();
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(aligner.Alloc(&model, 20, 10));
    cvSet(aligner.pImgWarpedI2, cvScalarAll(17), NULL);
    cvSet(aligner.pImgGradX, cvScalarAll(-17), NULL);
    cvSet(aligner.pImgGradY, cvScalarAll(-18), NULL);
    CvMat* apMat[] = {aligner.pMatB, aligner.pMatHessianInv, aligner.pMatHessian,
                      aligner.pMatStep, aligner.pMatPrevDeltaP, aligner.pMatDeltaP};
    // Each matrix gets its own mark, -30 down to -35, so that two exchanged matrices would show as
    // well as a lost one.
    for (int i = 0; i < 6; i++)
        cvSet(apMat[i], cvScalarAll(-30.0 - i), NULL);

    CSpyModel newModel(tc.nParams);
    ASSERT_TRUE(aligner.Alloc(&newModel, tc.nWidth, tc.nHeight));
    ExpectAllocated(aligner, tc.nWidth, tc.nHeight, tc.nParams);
    if (tc.bKeepsImages)
    {
        EXPECT_EQ(17, Pixel8U(aligner.pImgWarpedI2, 3, 2)) << tc.szName;
        EXPECT_EQ(-17.0f, Pixel32F(aligner.pImgGradX, 3, 2)) << tc.szName;
        EXPECT_EQ(-18.0f, Pixel32F(aligner.pImgGradY, 3, 2)) << tc.szName;
    }
    if (tc.bKeepsMatrices)
    {
        // The pointers are fetched again, because the Alloc may have replaced the matrices. The
        // order must match apMat's, as the index gives the expected mark.
        CvMat* apMatAfter[] = {aligner.pMatB, aligner.pMatHessianInv, aligner.pMatHessian,
                               aligner.pMatStep, aligner.pMatPrevDeltaP, aligner.pMatDeltaP};
        for (int i = 0; i < 6; i++)
            EXPECT_TRUE(AllElementsEqual(apMatAfter[i], -30.0f - i)) << tc.szName << ", matrix " << i;
    }
}

// The images depend on the size and the matrices on the parameter count. Smaller shapes are
// included, height 10 to 4 and 3 parameters to 2, because a buffer that is merely large enough
// must not be reused.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReallocTest,
    testing::Values(SReallocCase{"new width, same model", 21, 10, 3, false, true},
                    SReallocCase{"new height, same model", 20, 4, 3, false, true},
                    SReallocCase{"same size, 2 parameters", 20, 10, 2, true, false},
                    SReallocCase{"same size, 4 parameters", 20, 10, 4, true, false},
                    SReallocCase{"new size, 4 parameters", 8, 8, 4, false, false}), CCaseName());

TEST(AlignerBuffers, AllocAfterReleaseRecreatesEverything)
{
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(aligner.Alloc(&model, 9, 4));
    aligner.Release();
    EXPECT_TRUE(IsEmpty(aligner));
    // The shape is the same as before the Release, so an Alloc that trusted a remembered size
    // would wrongly find nothing to do.
    ASSERT_TRUE(aligner.Alloc(&model, 9, 4));
    ExpectAllocated(aligner, 9, 4, 3);
}

bool SameImage(const IplImage* pImgA, const IplImage* pImgB)
{
    const cv::Mat matA = cv::cvarrToMat(pImgA), matB = cv::cvarrToMat(pImgB);
    // Size and type are compared first, since cv::norm throws on images that don't match. The
    // infinity norm is the largest absolute difference, so it is 0 only if no pixel differs.
    return matA.size() == matB.size() && matA.type() == matB.type() && cv::norm(matA, matB, cv::NORM_INF) == 0;
}

// The face's call keeps no public images, only the matrices; the options call on the
// same aligner afterwards makes them again and leaves them as a fresh aligner does.
TEST(AlignerBuffers, TheFaceKeepsNoPublicImagesAndTheOptionsCallRemakesThem)
{
    CRotatedScene scene;
    CRegistrationOptions options;
    options.nPyramidLevels = 0;
    CImageAligner aligner;
    CPixelMappingModel3DOF faceModel;
    CRegistrationSummary summary;
    ASSERT_TRUE(regcore::detail::CAlignerAccess::Register(aligner, scene.pImgI1, scene.pImgConfMap, scene.pImgI2,
                                                          &faceModel, options, &summary, false))
        << summary.szFailure;
    EXPECT_EQ(nullptr, aligner.pImgWarpedI2);
    EXPECT_EQ(nullptr, aligner.pImgGradX);
    EXPECT_EQ(nullptr, aligner.pImgGradY);
    EXPECT_TRUE(aligner.vecSDImages.empty());
    ExpectMat(aligner.pMatHessianInv, 3, 3, "pMatHessianInv");

    // Two new models, so that neither registration starts from the mapping that the first call
    // left in faceModel.
    CPixelMappingModel3DOF model, freshModel;
    CImageAligner fresh;
    ASSERT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &model, options, &summary));
    ASSERT_TRUE(fresh.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &freshModel, options, &summary));
    ExpectAllocated(aligner, 320, 240, 3);
    // Compares the bits of the nine floats of the 3 x 3 mapping, 36 bytes, which is stricter than
    // ==: 0 and -0 would differ.
    EXPECT_EQ(0, std::memcmp(freshModel.pMatW->data.ptr, model.pMatW->data.ptr, 9 * sizeof(float)));
    EXPECT_TRUE(SameImage(fresh.pImgWarpedI2, aligner.pImgWarpedI2));
    EXPECT_TRUE(SameImage(fresh.pImgGradX, aligner.pImgGradX));
    EXPECT_TRUE(SameImage(fresh.pImgGradY, aligner.pImgGradY));
    for (int i = 0; i < 3; i++)
        EXPECT_TRUE(SameImage(fresh.vecSDImages[i], aligner.vecSDImages[i])) << "SD image " << i;
}
