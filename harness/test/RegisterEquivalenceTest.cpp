// Register runs over a private packed copy of the weighted pixels; these tests hold it
// to the plain public operations, driven through the same loop, bit for bit: the same
// warp, iteration count, error and every public buffer at the end.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/core_c.h>

#include "PictureFile.h"
#include "RandomMotions.h"
#include "SceneSettings.h"
#include "TestScene.h"
#include "TestSupport.h"
#include "regcore/ConvergenceMonitor.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const int64_t kSeed = 1700000000;
const float kEps = 0.01f;

// The rigid model behind the virtual interface only, so that Register cannot take it
// for the built-in model; with a column of unmapped pixels when bDropColumns.
class CWrappedModel : public CPixelMappingModel
{
public:
    explicit CWrappedModel(bool bDropColumnsOf7) : bDropColumns(bDropColumnsOf7) {}

    int GetParamCount() const override { return rigid.GetParamCount(); }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        if (bDropColumns && (int)ptSrc.x % 7 == 0)
            return false;
        return rigid.MapPixel(ptSrc, ptDst);
    }
    bool Reset() override { return rigid.Reset(); }
    bool Update(const CvMat* pMatDeltaP) override { return rigid.Update(pMatDeltaP); }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        return rigid.GetJacobian(pMatJacobian, pt);
    }

    CPixelMappingModel3DOF rigid;
    bool bDropColumns;
};

struct CRun
{
    bool bOk;
    int nIters;
};

// Register's loop, written with the public operations of the aligner.
CRun RegisterPlainly(CImageAligner& aligner, const IplImage* pImgI1, const IplImage* pImgConfMap,
                     const IplImage* pImgI2, CPixelMappingModel* pModel, int nMaxInnerIters)
{
    if (!aligner.Alloc(pModel, pImgI1->width, pImgI1->height) || !aligner.Precompute(pImgI1, pImgConfMap, pModel))
        return {false, 0};
    CConvergenceMonitor monitor;
    for (int i = 0;; i++)
    {
        aligner.WarpImageI2(pImgI2, pImgConfMap, pModel);
        cvSet(aligner.pMatPrevDeltaP, cvScalarAll(0), NULL);
        float fError = 0;
        for (int j = 1;; j++)
        {
            fError = aligner.ComputeStep(pModel, pImgI1, pImgConfMap, aligner.pMatPrevDeltaP, aligner.pMatDeltaP);
            const StopCriterion verdict =
                j < nMaxInnerIters ? CImageAligner::IsInnerLoopReady(aligner.pMatPrevDeltaP, aligner.pMatDeltaP, kEps)
                                   : MAX_ITERS_REACHED;
            cvCopy(aligner.pMatDeltaP, aligner.pMatPrevDeltaP, NULL);
            if (verdict != NONE)
                break;
        }
        if (!pModel->Update(aligner.pMatDeltaP))
            return {false, 0};
        if (monitor.IsReady(aligner.pMatDeltaP, kEps, i, fError, CImageAligner::kMaxNoImprovement) != NONE)
            return {true, i};
    }
}

// Exact comparison of the bytes: a float that differs in any bit, the sign of a zero
// included, fails.
void ExpectSameMatrix(const CvMat* pMatExpected, const CvMat* pMatActual, const std::string& strName)
{
    ASSERT_EQ(pMatExpected->rows, pMatActual->rows) << strName;
    ASSERT_EQ(pMatExpected->cols, pMatActual->cols) << strName;
    for (int r = 0; r < pMatExpected->rows; r++)
    {
        EXPECT_EQ(0, std::memcmp(pMatExpected->data.ptr + r * pMatExpected->step,
                                 pMatActual->data.ptr + r * pMatActual->step, pMatExpected->cols * sizeof(float)))
            << strName << " row " << r;
    }
}

// The warped image everywhere, the steepest-descent images where ConfMap is non-zero.
void ExpectSameImages(const CImageAligner& expected, const CImageAligner& actual, const IplImage* pImgConfMap)
{
    for (int y = 0; y < pImgConfMap->height; y++)
    {
        for (int x = 0; x < pImgConfMap->width; x++)
        {
            ASSERT_EQ(CV_IMAGE_ELEM(expected.pImgWarpedI2, unsigned char, y, x),
                      CV_IMAGE_ELEM(actual.pImgWarpedI2, unsigned char, y, x))
                << "warped I2 at (" << x << ", " << y << ")";
            if (CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x) == 0)
                continue;
            for (size_t i = 0; i < expected.vecSDImages.size(); i++)
            {
                ASSERT_EQ(0, std::memcmp(&CV_IMAGE_ELEM(expected.vecSDImages[i], float, y, x),
                                         &CV_IMAGE_ELEM(actual.vecSDImages[i], float, y, x), sizeof(float)))
                    << "SD " << i << " at (" << x << ", " << y << ")";
            }
        }
    }
}

void ExpectSameAligners(const CImageAligner& expected, const CImageAligner& actual, const IplImage* pImgConfMap)
{
    ExpectSameMatrix(expected.pMatHessian, actual.pMatHessian, "Hessian");
    ExpectSameMatrix(expected.pMatHessianInv, actual.pMatHessianInv, "inverse Hessian");
    ExpectSameMatrix(expected.pMatB, actual.pMatB, "b");
    ExpectSameMatrix(expected.pMatStep, actual.pMatStep, "step");
    ExpectSameMatrix(expected.pMatPrevDeltaP, actual.pMatPrevDeltaP, "previous step");
    ExpectSameMatrix(expected.pMatDeltaP, actual.pMatDeltaP, "step vector");
    ExpectSameImages(expected, actual, pImgConfMap);
}

// I1, I2 and ConfMap of one registration problem, released at the end.
struct CScene
{
    ~CScene()
    {
        cvReleaseImage(&pImgI1);
        cvReleaseImage(&pImgConfMap);
        cvReleaseImage(&pImgI2);
    }

    IplImage* pImgI1 = NULL;
    IplImage* pImgI2 = NULL;
    IplImage* pImgConfMap = NULL;
};

void MakeScene(const CMotion& motion, CScene& scene)
{
    ASSERT_TRUE(CreateTestImages(SceneRect(), motion.fRotAngle, motion.fOffsX, motion.fOffsY, &scene.pImgI1,
                                 &scene.pImgI2, &scene.pImgConfMap, LoadPicture(PicturePath().c_str(), kLoadColor)));
}

// Weights that vary from pixel to pixel, zeros among them, up to the last column and
// row, where the interpolation loses its neighbours.
void WeightEveryPixel(IplImage* pImgConfMap)
{
    for (int y = 0; y < pImgConfMap->height; y++)
        for (int x = 0; x < pImgConfMap->width; x++)
            CV_IMAGE_ELEM(pImgConfMap, unsigned char, y, x) = (unsigned char)((x * 7 + y * 3) % 256);
}

void ExpectRegisterMatchesPlainOperations(const IplImage* pImgI1, const IplImage* pImgConfMap,
                                          const IplImage* pImgI2, CPixelMappingModel& modelRegister,
                                          CPixelMappingModel& modelPlain, const CvMat* pMatWRegister,
                                          const CvMat* pMatWPlain, int nMaxInnerIters)
{
    CImageAligner alignerRegister;
    CImageAligner alignerPlain;
    int nIters = -1;
    const bool bOk =
        alignerRegister.Register(pImgI1, pImgConfMap, pImgI2, &modelRegister, kEps, &nIters, kEps, nMaxInnerIters);
    const CRun plain = RegisterPlainly(alignerPlain, pImgI1, pImgConfMap, pImgI2, &modelPlain, nMaxInnerIters);
    ASSERT_TRUE(plain.bOk);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(plain.nIters, nIters);
    ExpectSameMatrix(pMatWPlain, pMatWRegister, "warp");
    ExpectSameAligners(alignerPlain, alignerRegister, pImgConfMap);
}

class RegisterEquivalenceTest : public testing::TestWithParam<int>
{
};

TEST_P(RegisterEquivalenceTest, PerformanceScenesMatchThePlainOperations)
{
    const int nMaxInnerIters = GetParam();
    CvMat* pMatMotions = CreateRandomMotions(kSeed);
    for (int j = 0; j < 4; j++)
    {
        CScene scene;
        MakeScene(MotionAt(pMatMotions, j), scene);
        CPixelMappingModel3DOF modelRegister;
        CPixelMappingModel3DOF modelPlain;
        SCOPED_TRACE("scene " + std::to_string(j));
        ExpectRegisterMatchesPlainOperations(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, modelRegister, modelPlain,
                                             modelRegister.pMatW, modelPlain.pMatW, nMaxInnerIters);
    }
    cvReleaseMat(&pMatMotions);
}

// A large motion maps part of the weighted pixels outside I2 and onto its last column
// and row; the weights vary and include zeros.
TEST_P(RegisterEquivalenceTest, WholeImageWeightsAndPositionsOutsideI2MatchThePlainOperations)
{
    const int nMaxInnerIters = GetParam();
    CScene scene;
    MakeScene({6.5f, 9.25f, -7.5f}, scene);
    WeightEveryPixel(scene.pImgConfMap);
    CPixelMappingModel3DOF modelRegister;
    CPixelMappingModel3DOF modelPlain;
    ExpectRegisterMatchesPlainOperations(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, modelRegister, modelPlain,
                                         modelRegister.pMatW, modelPlain.pMatW, nMaxInnerIters);
}

// Another model goes through the virtual calls, unmapped pixels included.
TEST_P(RegisterEquivalenceTest, OtherModelsMatchThePlainOperations)
{
    const int nMaxInnerIters = GetParam();
    CvMat* pMatMotions = CreateRandomMotions(kSeed);
    CScene scene;
    MakeScene(MotionAt(pMatMotions, 0), scene);
    cvReleaseMat(&pMatMotions);
    for (bool bDropColumns : {false, true})
    {
        CWrappedModel modelRegister(bDropColumns);
        CWrappedModel modelPlain(bDropColumns);
        SCOPED_TRACE(bDropColumns ? "with unmapped pixels" : "all pixels mapped");
        ExpectRegisterMatchesPlainOperations(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, modelRegister, modelPlain,
                                             modelRegister.rigid.pMatW, modelPlain.rigid.pMatW, nMaxInnerIters);
    }
}

INSTANTIATE_TEST_SUITE_P(InnerSteps, RegisterEquivalenceTest, testing::Values(1, 2),
                         [](const testing::TestParamInfo<int>& info)
                         { return "MaxInnerIters" + std::to_string(info.param); });
}
