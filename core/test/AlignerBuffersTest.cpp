#include <ostream>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
// Every pointer the aligner owns, to tell "kept" from "touched".
struct SAlignerPointers
{
    explicit SAlignerPointers(const CImageAligner& aligner)
        : apImg{aligner.pImgWarpedI2, aligner.pImgGradX, aligner.pImgGradY}, vecSDImages(aligner.vecSDImages),
          apMat{aligner.pMatB, aligner.pMatHessianInv, aligner.pMatHessian,
                aligner.pMatStep, aligner.pMatPrevDeltaP, aligner.pMatDeltaP}
    {
    }
    bool operator==(const SAlignerPointers& other) const
    {
        for (int i = 0; i < 3; i++)
            if (apImg[i] != other.apImg[i])
                return false;
        for (int i = 0; i < 6; i++)
            if (apMat[i] != other.apMat[i])
                return false;
        return vecSDImages == other.vecSDImages;
    }

    IplImage* apImg[3];
    std::vector<IplImage*> vecSDImages;
    CvMat* apMat[6];
};

bool IsEmpty(const CImageAligner& aligner)
{
    return aligner.pImgWarpedI2 == NULL && aligner.pImgGradX == NULL && aligner.pImgGradY == NULL &&
           aligner.vecSDImages.empty() && aligner.pMatB == NULL && aligner.pMatHessianInv == NULL &&
           aligner.pMatHessian == NULL && aligner.pMatStep == NULL && aligner.pMatPrevDeltaP == NULL &&
           aligner.pMatDeltaP == NULL;
}

void ExpectImage(const IplImage* pImg, int nWidth, int nHeight, int nDepth, const char* szName)
{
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
    EXPECT_EQ(CV_32FC1, CV_MAT_TYPE(pMat->type)) << szName;
}

// The full shape of an allocated aligner for nWidth x nHeight and n parameters.
void ExpectAllocated(const CImageAligner& aligner, int nWidth, int nHeight, int nParams)
{
    ExpectImage(aligner.pImgWarpedI2, nWidth, nHeight, IPL_DEPTH_8U, "pImgWarpedI2");
    ExpectImage(aligner.pImgGradX, nWidth, nHeight, IPL_DEPTH_32F, "pImgGradX");
    ExpectImage(aligner.pImgGradY, nWidth, nHeight, IPL_DEPTH_32F, "pImgGradY");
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

bool SameMatrices(const SAlignerPointers& a, const SAlignerPointers& b)
{
    for (int i = 0; i < 6; i++)
        if (a.apMat[i] != b.apMat[i])
            return false;
    return true;
}

bool SameImageGroup(const SAlignerPointers& a, const SAlignerPointers& b)
{
    return a.apImg[0] == b.apImg[0] && a.apImg[1] == b.apImg[1] && a.apImg[2] == b.apImg[2];
}
}

TEST(AlignerBuffers, NewAlignerIsEmptyAndReleaseKeepsItSo)
{
    CImageAligner aligner;
    EXPECT_TRUE(IsEmpty(aligner));
    aligner.Release();
    aligner.Release();
    EXPECT_TRUE(IsEmpty(aligner));
}

struct SBadAllocCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    bool bNullModel;
};

void PrintTo(const SBadAllocCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class AllocRejectsTest : public testing::TestWithParam<SBadAllocCase>
{
};

TEST_P(AllocRejectsTest, BadArgumentsLeaveEveryPointerAsItWas)
{
    const SBadAllocCase& tc = GetParam();
    CPixelMappingModel3DOF model;
    const CPixelMappingModel* pModel = tc.bNullModel ? NULL : &model;

    CImageAligner emptyAligner;
    EXPECT_FALSE(emptyAligner.Alloc(pModel, tc.nWidth, tc.nHeight)) << tc.szName;
    EXPECT_TRUE(IsEmpty(emptyAligner)) << tc.szName;

    // An allocated aligner of another size must not be resized or emptied either.
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, 7, 5));
    const SAlignerPointers before(aligner);
    EXPECT_FALSE(aligner.Alloc(pModel, tc.nWidth, tc.nHeight)) << tc.szName;
    EXPECT_TRUE(before == SAlignerPointers(aligner)) << tc.szName;
    ExpectAllocated(aligner, 7, 5, 3);
}

INSTANTIATE_TEST_SUITE_P(Cases, AllocRejectsTest,
                         testing::Values(SBadAllocCase{"width 0", 0, 5, false},
                                         SBadAllocCase{"negative width", -4, 5, false},
                                         SBadAllocCase{"height 0", 7, 0, false},
                                         SBadAllocCase{"negative height", 7, -1, false},
                                         SBadAllocCase{"null model", 7, 5, true}), CCaseName());

TEST(AlignerBuffers, AllocSizesEveryBufferForTheModel)
{
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(aligner.Alloc(&model, 13, 6));
    ExpectAllocated(aligner, 13, 6, 3);
}

TEST(AlignerBuffers, SecondAllocOfTheSameShapeCreatesNothing)
{
    CImageAligner aligner;
    CPixelMappingModel3DOF model;
    ASSERT_TRUE(aligner.Alloc(&model, 13, 6));
    const SAlignerPointers before(aligner);
    ASSERT_TRUE(aligner.Alloc(&model, 13, 6));
    EXPECT_TRUE(before == SAlignerPointers(aligner));

    // Another model with the same parameter count fits the same buffers.
    CSpyModel otherModel(3);
    ASSERT_TRUE(aligner.Alloc(&otherModel, 13, 6));
    EXPECT_TRUE(before == SAlignerPointers(aligner));
}

// A group that had to be rebuilt shows it by its new shape; its pointers are not
// compared, since a freed block may come back at the same address. Pointer equality
// shows what was kept.
struct SReallocCase
{
    const char* szName;
    int nWidth;
    int nHeight;
    int nParams;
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
    const SAlignerPointers before(aligner);

    CSpyModel newModel(tc.nParams);
    ASSERT_TRUE(aligner.Alloc(&newModel, tc.nWidth, tc.nHeight));
    ExpectAllocated(aligner, tc.nWidth, tc.nHeight, tc.nParams);
    const SAlignerPointers after(aligner);
    if (tc.bKeepsImages)
    {
        EXPECT_TRUE(SameImageGroup(before, after)) << tc.szName;
    }
    if (tc.bKeepsMatrices)
    {
        EXPECT_TRUE(SameMatrices(before, after)) << tc.szName;
    }
}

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
    ASSERT_TRUE(aligner.Alloc(&model, 9, 4));
    ExpectAllocated(aligner, 9, 4, 3);
}
