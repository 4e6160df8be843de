// Register runs over a private packed copy of the weighted pixels; these tests hold it
// to the public WarpImageI2 and ComputeStep, driven through the same loop, bit for bit:
// the same end, step count, error, warp and every public buffer at the end. The models
// take every path of the packed code: the built-in one, a class derived from it, the
// same motion behind the virtual interface only, and other parameter counts.
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RegistrationLoop.h"
#include "TestImages.h"
#include "WrappedRigidModel.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"
#include "regcore/PixelMappingModelAffine.h"
#include "regcore/PixelMappingModelHomography.h"
#include "regcore/PixelMappingModelTranslation.h"

namespace
{
const int kWidth = 160;
const int kHeight = 120;
const CvRect kRect = {30, 20, 90, 70};

// Derived from the built-in model, with unmapped pixels: a shortcut taken for the
// built-in type must not take it.
class CColumnDroppingRigidModel : public CPixelMappingModel3DOF
{
public:
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        if ((int)ptSrc.x % 7 == 0)
            return false;
        return CPixelMappingModel3DOF::MapPixel(ptSrc, ptDst);
    }
};

// An affine warp in double, with a step warp of nParams parameters: 2 for a shift
// (tx, ty), 4 for a similarity (a, b, tx, ty) = ((1 + a, -b, tx), (b, 1 + a, ty)).
class CAffineStepModel : public CPixelMappingModel
{
public:
    explicit CAffineStepModel(int nParamCount) : nParams(nParamCount) { Reset(); }

    int GetParamCount() const override { return nParams; }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        ptDst.x = (float)(adW[0][0] * ptSrc.x + adW[0][1] * ptSrc.y + adW[0][2]);
        ptDst.y = (float)(adW[1][0] * ptSrc.x + adW[1][1] * ptSrc.y + adW[1][2]);
        return true;
    }
    bool Reset() override
    {
        const double adIdentity[2][3] = {{1, 0, 0}, {0, 1, 0}};
        std::memcpy(adW, adIdentity, sizeof(adW));
        return true;
    }
    // W = S(dp)^-1 * W.
    bool Update(const CvMat* pMatDeltaP) override
    {
        const double dA = nParams == 4 ? Elem(pMatDeltaP, 0) : 0;
        const double dB = nParams == 4 ? Elem(pMatDeltaP, 1) : 0;
        const double dTx = Elem(pMatDeltaP, nParams - 2);
        const double dTy = Elem(pMatDeltaP, nParams - 1);
        const double dDet = (1 + dA) * (1 + dA) + dB * dB;
        if (dDet == 0)
            return false;
        const double adInv[2][2] = {{(1 + dA) / dDet, dB / dDet}, {-dB / dDet, (1 + dA) / dDet}};
        double adNew[2][3];
        for (int r = 0; r < 2; r++)
        {
            for (int c = 0; c < 3; c++)
                adNew[r][c] = adInv[r][0] * adW[0][c] + adInv[r][1] * adW[1][c];
            adNew[r][2] -= adInv[r][0] * dTx + adInv[r][1] * dTy;
        }
        std::memcpy(adW, adNew, sizeof(adW));
        return true;
    }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        cvSetZero(pMatJacobian);
        if (nParams == 4)
        {
            ::Elem(pMatJacobian, 0, 0) = pt.x;
            ::Elem(pMatJacobian, 0, 1) = -pt.y;
            ::Elem(pMatJacobian, 1, 0) = pt.y;
            ::Elem(pMatJacobian, 1, 1) = pt.x;
        }
        ::Elem(pMatJacobian, 0, nParams - 2) = 1;
        ::Elem(pMatJacobian, 1, nParams - 1) = 1;
        return true;
    }

private:
    static double Elem(const CvMat* pMat, int i) { return CV_MAT_ELEM(*pMat, float, i, 0); }

    int nParams;
    double adW[2][3];
};

enum class EModel
{
    Rigid,
    DerivedRigid,
    WrappedRigid,
    Shift,
    Similarity,
    // The built-in matrix models, whose sums run in lanes of pixels in both ways.
    BuiltInTranslation,
    BuiltInAffine,
    BuiltInHomography
};

// Two models of one kind, one for each way of registering.
class CModelPair
{
public:
    virtual ~CModelPair() = default;
    virtual CPixelMappingModel& First() = 0;
    virtual CPixelMappingModel& Second() = 0;
};

template <class TModel>
class CModelPairOf : public CModelPair
{
public:
    template <class... TArgs>
    explicit CModelPairOf(TArgs... args) : first(args...), second(args...)
    {
    }
    CPixelMappingModel& First() override { return first; }
    CPixelMappingModel& Second() override { return second; }

private:
    TModel first;
    TModel second;
};

std::unique_ptr<CModelPair> MakeModels(EModel model)
{
    switch (model)
    {
    case EModel::Rigid:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CPixelMappingModel3DOF>());
    case EModel::DerivedRigid:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CColumnDroppingRigidModel>());
    case EModel::WrappedRigid:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CWrappedRigidModel>());
    case EModel::Shift:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CAffineStepModel>(2));
    case EModel::Similarity:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CAffineStepModel>(4));
    case EModel::BuiltInTranslation:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CPixelMappingModelTranslation>());
    case EModel::BuiltInAffine:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CPixelMappingModelAffine>());
    case EModel::BuiltInHomography:
        return std::unique_ptr<CModelPair>(new CModelPairOf<CPixelMappingModelHomography>());
    }
    return nullptr;
}

// The registration through the public operations, in the loop Register runs.
CRegistrationSummary RegisterPlainly(CImageAligner& aligner, const IplImage* pImgI1, const IplImage* pImgConfMap,
                                     const IplImage* pImgI2, CPixelMappingModel* pModel,
                                     const CRegistrationOptions& options)
{
    CRegistrationSummary summary;
    if (!aligner.Alloc(pModel, pImgI1->width, pImgI1->height) || !aligner.Precompute(pImgI1, pImgConfMap, pModel))
        return summary;
    RunRegistrationLoop([&] { aligner.WarpImageI2(pImgI2, pImgConfMap, pModel); },
                        [&] {
                            return aligner.ComputeStep(pModel, pImgI1, pImgConfMap, aligner.pMatPrevDeltaP,
                                                       aligner.pMatDeltaP);
                        },
                        pModel, aligner.pMatPrevDeltaP, aligner.pMatDeltaP, options, summary);
    return summary;
}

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
                ASSERT_TRUE(SameBits(CV_IMAGE_ELEM(expected.vecSDImages[i], float, y, x),
                                     CV_IMAGE_ELEM(actual.vecSDImages[i], float, y, x)))
                    << "SD " << i << " at (" << x << ", " << y << ")";
            }
        }
    }
}

// The two warps map a grid over the image and beyond it to the same bits.
void ExpectSameWarps(const CPixelMappingModel& expected, const CPixelMappingModel& actual)
{
    for (int x = -20; x <= kWidth + 20; x += 15)
    {
        for (int y = -20; y <= kHeight + 20; y += 15)
        {
            CvPoint2D32f ptExpected = cvPoint2D32f(0, 0), ptActual = cvPoint2D32f(0, 0);
            const bool bExpected = expected.MapPixel(cvPoint2D32f(x, y), ptExpected);
            ASSERT_EQ(bExpected, actual.MapPixel(cvPoint2D32f(x, y), ptActual));
            if (bExpected)
            {
                EXPECT_TRUE(SameBits(ptExpected.x, ptActual.x) && SameBits(ptExpected.y, ptActual.y))
                    << "(" << x << ", " << y << ") maps to (" << ptActual.x << ", " << ptActual.y << "), not ("
                    << ptExpected.x << ", " << ptExpected.y << ")";
            }
        }
    }
}

enum class EScene
{
    RotatedRectangle,
    WholeImageAndOutsideI2,
    BrightBorderOfI2
};

// Weights that vary from pixel to pixel, zeros among them, up to the last column and
// row, where the interpolation loses its neighbours.
void WeightEveryPixel(IplImage* pImgConfMap)
{
    for (int y = 0; y < pImgConfMap->height; y++)
        for (int x = 0; x < pImgConfMap->width; x++)
            Pixel8U(pImgConfMap, x, y) = (unsigned char)((x * 7 + y * 3) % 256);
}

// The first and last rows and columns of I2 bright, so that a neighbour the packed
// interpolation reads from its zero padding instead of I2 changes the result.
void BrightenBorder(IplImage* pImg)
{
    for (int x = 0; x < pImg->width; x++)
        Pixel8U(pImg, x, 0) = Pixel8U(pImg, x, pImg->height - 1) = 250;
    for (int y = 0; y < pImg->height; y++)
        Pixel8U(pImg, 0, y) = Pixel8U(pImg, pImg->width - 1, y) = 250;
}

std::unique_ptr<CRotatedScene> MakeScene(EScene scene)
{
    if (scene == EScene::RotatedRectangle)
        return std::unique_ptr<CRotatedScene>(new CRotatedScene(-4, 3, -5, kWidth, kHeight, kRect));
    // A large motion maps part of the weighted pixels outside I2 and onto its last
    // column and row.
    std::unique_ptr<CRotatedScene> pScene(new CRotatedScene(6.5f, 9.25f, -7.5f, kWidth, kHeight, kRect));
    WeightEveryPixel(pScene->pImgConfMap);
    if (scene == EScene::BrightBorderOfI2)
        BrightenBorder(pScene->pImgI2);
    return pScene;
}

struct SEquivalenceCase
{
    const char* szName;
    EScene scene;
    EModel model;
};

void PrintTo(const SEquivalenceCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class RegisterEquivalenceTest : public testing::TestWithParam<std::tuple<SEquivalenceCase, int>>
{
};

TEST_P(RegisterEquivalenceTest, RegisterMatchesThePlainOperations)
{
    const SEquivalenceCase& tc = std::get<0>(GetParam());
    CRegistrationOptions options;
    options.nMaxInnerIters = std::get<1>(GetParam());
    // The plain operations read missing neighbours as 0: the border rule is not theirs.
    options.bBorder = false;
    const std::unique_ptr<CRotatedScene> pScene = MakeScene(tc.scene);
    const std::unique_ptr<CModelPair> pModels = MakeModels(tc.model);

    CImageAligner alignerRegister;
    CImageAligner alignerPlain;
    CRegistrationSummary summary;
    const bool bOk = alignerRegister.Register(pScene->pImgI1, pScene->pImgConfMap, pScene->pImgI2,
                                              &pModels->First(), options, &summary);
    const CRegistrationSummary plain = RegisterPlainly(alignerPlain, pScene->pImgI1, pScene->pImgConfMap,
                                                       pScene->pImgI2, &pModels->Second(), options);
    ASSERT_TRUE(plain.EndedByMonitor()) << RegistrationEndName(plain.end);
    EXPECT_TRUE(bOk);
    EXPECT_EQ(plain.end, summary.end) << RegistrationEndName(summary.end);
    EXPECT_EQ(plain.nLastIter, summary.nLastIter);
    EXPECT_EQ(plain.nSteps, summary.nSteps);
    EXPECT_TRUE(SameBits(plain.fFinalError, summary.fFinalError)) << plain.fFinalError << " " << summary.fFinalError;
    EXPECT_GT(summary.nLastIter, 0) << "a registration of one iteration shows little";
    ExpectSameWarps(pModels->Second(), pModels->First());
    ExpectSameMatrix(alignerPlain.pMatHessian, alignerRegister.pMatHessian, "Hessian");
    ExpectSameMatrix(alignerPlain.pMatHessianInv, alignerRegister.pMatHessianInv, "inverse Hessian");
    ExpectSameMatrix(alignerPlain.pMatB, alignerRegister.pMatB, "b");
    ExpectSameMatrix(alignerPlain.pMatStep, alignerRegister.pMatStep, "step");
    ExpectSameMatrix(alignerPlain.pMatPrevDeltaP, alignerRegister.pMatPrevDeltaP, "previous step");
    ExpectSameMatrix(alignerPlain.pMatDeltaP, alignerRegister.pMatDeltaP, "step vector");
    ExpectSameImages(alignerPlain, alignerRegister, pScene->pImgConfMap);

    // The classic call is the same registration.
    const std::unique_ptr<CModelPair> pClassic = MakeModels(tc.model);
    int nIters = -1;
    EXPECT_TRUE(alignerRegister.Register(pScene->pImgI1, pScene->pImgConfMap, pScene->pImgI2, &pClassic->First(),
                                         options.fEps, &nIters, options.fInnerEps, options.nMaxInnerIters));
    EXPECT_EQ(plain.nLastIter, nIters);
    ExpectSameWarps(pModels->Second(), pClassic->First());
}

const SEquivalenceCase kCases[] = {
    {"rigid", EScene::RotatedRectangle, EModel::Rigid},
    {"derived rigid", EScene::RotatedRectangle, EModel::DerivedRigid},
    {"wrapped rigid", EScene::RotatedRectangle, EModel::WrappedRigid},
    {"shift", EScene::RotatedRectangle, EModel::Shift},
    {"similarity", EScene::RotatedRectangle, EModel::Similarity},
    {"rigid, whole image", EScene::WholeImageAndOutsideI2, EModel::Rigid},
    {"derived rigid, whole image", EScene::WholeImageAndOutsideI2, EModel::DerivedRigid},
    {"similarity, whole image", EScene::WholeImageAndOutsideI2, EModel::Similarity},
    {"rigid, bright border", EScene::BrightBorderOfI2, EModel::Rigid},
    {"wrapped rigid, bright border", EScene::BrightBorderOfI2, EModel::WrappedRigid},
    {"shift, bright border", EScene::BrightBorderOfI2, EModel::Shift},
    {"built-in translation", EScene::RotatedRectangle, EModel::BuiltInTranslation},
    {"built-in affine", EScene::RotatedRectangle, EModel::BuiltInAffine},
    {"built-in homography", EScene::RotatedRectangle, EModel::BuiltInHomography},
    {"built-in affine, whole image", EScene::WholeImageAndOutsideI2, EModel::BuiltInAffine},
};

INSTANTIATE_TEST_SUITE_P(Cases, RegisterEquivalenceTest,
                         testing::Combine(testing::ValuesIn(kCases), testing::Values(1, 2)),
                         [](const testing::TestParamInfo<std::tuple<SEquivalenceCase, int>>& paramInfo)
                         {
                             return CamelCase(std::get<0>(paramInfo.param).szName) + "MaxInnerIters" +
                                    std::to_string(std::get<1>(paramInfo.param));
                         });

// The test models are what they claim: their Jacobians are the derivatives of their
// updates, so that the registrations above are real ones.
class TestModelJacobianTest : public testing::TestWithParam<EModel>
{
};

TEST_P(TestModelJacobianTest, MatchesTheUpdates)
{
    const std::unique_ptr<CModelPair> pModels = MakeModels(GetParam());
    for (const CvPoint2D32f& pt : {cvPoint2D32f(14, 9), cvPoint2D32f(97.5f, 3), cvPoint2D32f(159, 119)})
        EXPECT_TRUE(JacobianMatchesUpdates(pModels->First(), pt, 1e-2f, 2e-3));
}

INSTANTIATE_TEST_SUITE_P(Models, TestModelJacobianTest,
                         testing::Values(EModel::WrappedRigid, EModel::Shift, EModel::Similarity));

// The loop itself ends on a non-finite error or step before the model sees it.
TEST(RegistrationLoop, NonFiniteStepEndsBeforeTheUpdate)
{
    const float kNaN = std::numeric_limits<float>::quiet_NaN();
    const float kInf = std::numeric_limits<float>::infinity();
    struct SStep
    {
        float fError;
        float fStepElement;
    };
    for (const SStep& step : {SStep{kNaN, 0}, SStep{kInf, 0}, SStep{1, kNaN}, SStep{1, kInf}})
    {
        CSpyModel spy;
        CMatHolder pMatPrev(CreateVector({0, 0, 0}));
        CMatHolder pMatDelta(CreateVector({0, 0, 0}));
        CRegistrationSummary summary;
        int nWarps = 0;
        RunRegistrationLoop([&] { nWarps++; },
                            [&] {
                                cvSet(pMatDelta, cvScalarAll(0), NULL);
                                Elem(pMatDelta, 2, 0) = step.fStepElement;
                                return step.fError;
                            },
                            &spy, pMatPrev, pMatDelta, CRegistrationOptions(), summary);
        EXPECT_EQ(RegistrationEnd::NonFinite, summary.end);
        EXPECT_EQ(1, nWarps);
        EXPECT_EQ(1, summary.nSteps);
        EXPECT_EQ(0, spy.nUpdateCalls);
    }
}
}
