// How a registration that cannot go on ends: through both calls, with the reason in the
// summary, the iteration count 0 of the classic call, and the model's warp as the
// iterations before the failure left it.
#include <cstring>
#include <limits>
#include <ostream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
const int kWidth = 64;
const int kHeight = 48;
// Columns 10 to 49 and rows 8 to 37, inside the 64 x 48 images. The pixel with the odd Jacobian,
// (17, 13), is placed relative to this corner and so stays inside if the rectangle moves.
const CvRect kRect = {10, 8, 40, 30};

// The rigid model with the failures a model of the caller's may have.
class CFaultyModel : public CPixelMappingModel
{
public:
    int GetParamCount() const override { return rigid.GetParamCount(); }
    bool MapPixel(const CvPoint2D32f& ptSrc, CvPoint2D32f& ptDst) const override
    {
        return rigid.MapPixel(ptSrc, ptDst);
    }
    bool Reset() override { return rigid.Reset(); }
    bool Update(const CvMat* pMatDeltaP) override
    {
        // Counted before the call can throw or fail, so the test can tell an update that was tried
        // and failed from one that was never tried.
        nUpdateCalls++;
        if (bUpdateThrows)
            throw std::runtime_error("update");
        // With bUpdateFails set, the short circuit skips rigid.Update, so the failure leaves the
        // warp as it was.
        return !bUpdateFails && rigid.Update(pMatDeltaP);
    }
    bool GetJacobian(CvMat* pMatJacobian, const CvPoint2D32f& pt) const override
    {
        if (bJacobianThrows)
            throw std::runtime_error("Jacobian");
        if (bJacobianFails)
            return false;
        // The rigid model fills the whole matrix first; only then is the single element
        // overwritten, or the odd value would be lost.
        rigid.GetJacobian(pMatJacobian, pt);
        // One pixel's derivative of the mapped x by wz.
        if ((int)pt.x == kRect.x + 7 && (int)pt.y == kRect.y + 5)
            Elem(pMatJacobian, 0, 0) = fOddJacobian;
        return true;
    }

    // Public, so that the test can set and compare its warp directly. As a member and not a base,
    // it gives this class none of its other interfaces, which the CScalableModel cases depend on.
    CPixelMappingModel3DOF rigid;
    bool bJacobianFails = false;
    bool bUpdateFails = false;
    bool bJacobianThrows = false;
    bool bUpdateThrows = false;
    // By default -(8 + 5) = -13, minus the row of the odd pixel, as the derivative of x - wz * y
    // by wz gives. The test replaces it with NaN, or with 1e30, whose square of 1e60 is far above
    // the largest float of about 3.4e38.
    float fOddJacobian = -(kRect.y + 5);
    int nUpdateCalls = 0;
};

// Each value switches one thing in the test body: the model pointer, an image, a flag or number of
// the model, or an option. A new value needs its own switch there, or its case runs with nothing
// wrong.
enum class EFault
{
    NullModel,
    ZeroConfMap,
    UniformI1,
    JacobianFails,
    NaNJacobian,
    HugeJacobian,
    UpdateFails,
    JacobianThrows,
    UpdateThrows,
    NoOuterIteration,
    NaNThreshold,
    PyramidLevels,
    FeatureStart
};

struct SFailureCase
{
    const char* szName;
    EFault fault;
    // False where the fault lies in an option that the classic call has no parameter for: the
    // outer limit, the pyramid levels or the feature start.
    bool bClassicCall;
    RegistrationEnd end;
    // Steps counted by the end of the options call: 1 if the failure comes from the update,
    // because the step is counted by then, and 0 if it comes earlier.
    int nSteps;
};

// GoogleTest finds this overload through the namespace of the argument and prints the name in
// place of the raw bytes of the struct.
void PrintTo(const SFailureCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

class RegisterFailureTest : public testing::TestWithParam<SFailureCase>
{
protected:
    void SetUp() override
    {
        // A warp other than the identity, to show that Register neither resets it nor
        // updates it before the failure.
        CMatHolder pMatStep(CreateVector({0.02f, -1.5f, 3}));
        // Goes to the rigid model directly, past CFaultyModel::Update, so nUpdateCalls is still 0
        // when the registration starts.
        ASSERT_TRUE(model.rigid.Update(pMatStep));
        // A copy of the elements, not of the pointer: the later comparison needs the values from
        // before Register.
        cvCopy(model.rigid.pMatW, pMatWBefore, NULL);
    }

    CRotatedScene scene{3, 2, -1, kWidth, kHeight, kRect};
    // GoogleTest builds a new fixture for each case, so flags, counter and warp never carry over
    // from one case to the next.
    CFaultyModel model;
    CMatHolder pMatWBefore{cvCreateMat(3, 3, CV_32FC1)};
};

TEST_P(RegisterFailureTest, EndsWithTheReason)
{
    const SFailureCase& tc = GetParam();
    // A ConfMap of zeros gives no pixel any weight, and a uniform I1 has no gradient. Either way
    // the Hessian sums to zero, hence the expected SingularHessian.
    CImageHolder pImgZero(CreateGray(kWidth, kHeight, 0));
    CImageHolder pImgUniform(CreateGray(kWidth, kHeight, 90));
    const IplImage* pImgI1 = tc.fault == EFault::UniformI1 ? (IplImage*)pImgUniform : (IplImage*)scene.pImgI1;
    const IplImage* pImgConf = tc.fault == EFault::ZeroConfMap ? (IplImage*)pImgZero : (IplImage*)scene.pImgConfMap;
    CPixelMappingModel* pModel = tc.fault == EFault::NullModel ? NULL : &model;
    model.bJacobianFails = tc.fault == EFault::JacobianFails;
    model.bUpdateFails = tc.fault == EFault::UpdateFails;
    model.bJacobianThrows = tc.fault == EFault::JacobianThrows;
    model.bUpdateThrows = tc.fault == EFault::UpdateThrows;
    // A sum with one NaN term is NaN, so a single pixel is enough to spoil the Hessian.
    if (tc.fault == EFault::NaNJacobian)
        model.fOddJacobian = std::numeric_limits<float>::quiet_NaN();
    // Its square overflows the float Hessian.
    if (tc.fault == EFault::HugeJacobian)
        model.fOddJacobian = 1e30f;

    CRegistrationOptions options;
    options.nMaxOuterIters = tc.fault == EFault::NoOuterIteration ? 0 : 100;
    // The classic call below is given this same field, so the NaN reaches both calls.
    options.fEps = tc.fault == EFault::NaNThreshold ? std::numeric_limits<float>::quiet_NaN() : 0.01f;
    options.nPyramidLevels = tc.fault == EFault::PyramidLevels ? 3 : 1;
    options.bFeatureStart = tc.fault == EFault::FeatureStart;
    CImageAligner aligner;
    CRegistrationSummary summary;
    EXPECT_FALSE(aligner.Register(pImgI1, pImgConf, scene.pImgI2, pModel, options, &summary));
    EXPECT_EQ(tc.end, summary.end) << RegistrationEndName(summary.end);
    // An ASSERT, because strlen on the next line must not be given a null pointer.
    ASSERT_NE(nullptr, summary.szFailure);
    EXPECT_NE(0u, std::strlen(summary.szFailure));
    EXPECT_EQ(tc.nSteps, summary.nSteps);
    // A failing update is the only one that reached the model.
    const bool bUpdateReached = tc.fault == EFault::UpdateFails || tc.fault == EFault::UpdateThrows;
    // Checked before the classic call, which uses the same model and would add its own update to
    // the count.
    EXPECT_EQ(bUpdateReached ? 1 : 0, model.nUpdateCalls);
    // Compares bits, so even a rewrite that only changes the rounding would show. One block of
    // nine floats will do because cvCreateMat stores the rows of a 3 x 3 float matrix without
    // gaps.
    EXPECT_TRUE(memcmp(pMatWBefore->data.ptr, model.rigid.pMatW->data.ptr, 9 * sizeof(float)) == 0);
    // A model that derives from CPixelMappingModel alone cannot take part in either way.
    if (tc.fault == EFault::PyramidLevels)
    {
        EXPECT_STREQ("coarse-to-fine registration needs a model that implements CScalableModel", summary.szFailure);
    }
    if (tc.fault == EFault::FeatureStart)
    {
        EXPECT_STREQ("a feature start needs a model that implements CScalableModel", summary.szFailure);
    }

    if (tc.bClassicCall)
    {
        // Any value but 0 would serve: it shows that the failing call writes the counter and does
        // not just leave it alone.
        int nIters = 42;
        EXPECT_FALSE(aligner.Register(pImgI1, pImgConf, scene.pImgI2, pModel, options.fEps, &nIters, 0.01f, 1));
        EXPECT_EQ(0, nIters);
        // The aligner is fit for the next registration.
        CPixelMappingModel3DOF rigid;
        // Uses the scene's own images, not pImgI1 and pImgConf, which may be the faulty ones, and
        // a fresh model. Only state left in the aligner could make this call fail.
        EXPECT_TRUE(aligner.Register(scene.pImgI1, scene.pImgConfMap, scene.pImgI2, &rigid, CRegistrationOptions(),
                                     &summary));
    }
}

// A model that returns false ends as ModelFailed, but one that throws ends as BadInput. The case
// names contain spaces, which GoogleTest does not accept in test names, so the name generator at
// the end is needed.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegisterFailureTest,
    testing::Values(SFailureCase{"null model", EFault::NullModel, true, RegistrationEnd::BadInput, 0},
                    SFailureCase{"ConfMap all zero", EFault::ZeroConfMap, true, RegistrationEnd::SingularHessian, 0},
                    SFailureCase{"uniform I1", EFault::UniformI1, true, RegistrationEnd::SingularHessian, 0},
                    SFailureCase{"failing Jacobian", EFault::JacobianFails, true, RegistrationEnd::ModelFailed, 0},
                    SFailureCase{"NaN Jacobian at one pixel", EFault::NaNJacobian, true, RegistrationEnd::NonFinite, 0},
                    SFailureCase{"Jacobian beyond float", EFault::HugeJacobian, true, RegistrationEnd::NonFinite, 0},
                    SFailureCase{"failing update", EFault::UpdateFails, true, RegistrationEnd::ModelFailed, 1},
                    // Nothing the model throws leaves Register, and nothing leaks.
                    SFailureCase{"throwing Jacobian", EFault::JacobianThrows, true, RegistrationEnd::BadInput, 0},
                    SFailureCase{"throwing update", EFault::UpdateThrows, true, RegistrationEnd::BadInput, 1},
                    SFailureCase{"no outer iteration", EFault::NoOuterIteration, false, RegistrationEnd::BadInput, 0},
                    SFailureCase{"NaN threshold", EFault::NaNThreshold, true, RegistrationEnd::BadInput, 0},
                    SFailureCase{"pyramid levels", EFault::PyramidLevels, false, RegistrationEnd::NotScalable, 0},
                    SFailureCase{"feature start", EFault::FeatureStart, false, RegistrationEnd::NotScalable, 0}),
    CCaseName());

struct SOptionsCase
{
    const char* szName;
    CRegistrationOptions options;
    bool bValid;
};

void PrintTo(const SOptionsCase& tc, std::ostream* pOs)
{
    *pOs << tc.szName;
}

// Starts from the defaults, so a case differ from them only in what its lambda sets. The parameter
// is a plain function pointer, which a lambda converts to only if it captures nothing.
CRegistrationOptions With(void (*change)(CRegistrationOptions&))
{
    CRegistrationOptions options;
    change(options);
    return options;
}

class RegistrationOptionsTest : public testing::TestWithParam<SOptionsCase>
{
};

TEST_P(RegistrationOptionsTest, IsValidSaysWhy)
{
    const SOptionsCase& tc = GetParam();
    // Starts as null, so valid options must leave it null and invalid ones must set it.
    const char* szError = nullptr;
    EXPECT_EQ(tc.bValid, tc.options.IsValid(&szError));
    EXPECT_EQ(tc.bValid, szError == nullptr);
    // The error pointer is optional.
    EXPECT_EQ(tc.bValid, tc.options.IsValid());
}

// The limits of the ranges are themselves valid: 0 and 1 for the overlap, -1 and 1 for the
// quality. NaN has its own cases because each ordered comparison with it is false, so a check such
// as "below 0 or above 1" would let it pass.
INSTANTIATE_TEST_SUITE_P(
    Cases, RegistrationOptionsTest,
    testing::Values(
        SOptionsCase{"defaults", CRegistrationOptions(), true},
        // A threshold of 0 or below is never met: the limits end such a registration.
        SOptionsCase{"zero thresholds", With([](CRegistrationOptions& o) { o.fEps = o.fInnerEps = 0; }), true},
        SOptionsCase{"negative threshold", With([](CRegistrationOptions& o) { o.fEps = -1; }), true},
        SOptionsCase{"NaN inner threshold",
                     With([](CRegistrationOptions& o) { o.fInnerEps = std::numeric_limits<float>::quiet_NaN(); }),
                     false},
        SOptionsCase{"no inner step", With([](CRegistrationOptions& o) { o.nMaxInnerIters = 0; }), false},
        SOptionsCase{"no outer iteration", With([](CRegistrationOptions& o) { o.nMaxOuterIters = 0; }), false},
        SOptionsCase{"no-improvement limit 0", With([](CRegistrationOptions& o) { o.nMaxNoImprovement = 0; }), false},
        SOptionsCase{"automatic pyramid", With([](CRegistrationOptions& o) { o.nPyramidLevels = 0; }), true},
        SOptionsCase{"negative pyramid", With([](CRegistrationOptions& o) { o.nPyramidLevels = -1; }), false},
        SOptionsCase{"overlap test off", With([](CRegistrationOptions& o) { o.fMinOverlap = 0; }), true},
        SOptionsCase{"whole overlap", With([](CRegistrationOptions& o) { o.fMinOverlap = 1; }), true},
        SOptionsCase{"negative overlap", With([](CRegistrationOptions& o) { o.fMinOverlap = -0.1f; }), false},
        SOptionsCase{"overlap above 1", With([](CRegistrationOptions& o) { o.fMinOverlap = 1.5f; }), false},
        SOptionsCase{"NaN overlap",
                     With([](CRegistrationOptions& o) { o.fMinOverlap = std::numeric_limits<float>::quiet_NaN(); }),
                     false},
        SOptionsCase{"quality test off", With([](CRegistrationOptions& o) { o.fMinQuality = -1; }), true},
        SOptionsCase{"quality below -1", With([](CRegistrationOptions& o) { o.fMinQuality = -2; }), false},
        SOptionsCase{"quality above 1", With([](CRegistrationOptions& o) { o.fMinQuality = 1.01f; }), false},
        SOptionsCase{"NaN quality",
                     With([](CRegistrationOptions& o) { o.fMinQuality = std::numeric_limits<float>::quiet_NaN(); }),
                     false}),
    CCaseName());

TEST(RegistrationEndName, NamesEveryEndApart)
{
    // Kept by hand: a new enumerator is tested only once it is added here.
    const RegistrationEnd aEnds[] = {RegistrationEnd::AccuracyReached, RegistrationEnd::Oscillation,
                                     RegistrationEnd::MaxItersReached, RegistrationEnd::BadInput,
                                     RegistrationEnd::SingularHessian, RegistrationEnd::ModelFailed,
                                     RegistrationEnd::NonFinite,       RegistrationEnd::NotScalable,
                                     RegistrationEnd::NoOverlap,       RegistrationEnd::PoorQuality};
    for (RegistrationEnd end : aEnds)
    {
        CRegistrationSummary summary;
        // The check below compares enumerators as integers, so the three monitor verdicts must
        // stay first in RegistrationEnd, with MaxItersReached the last of them.
        summary.end = end;
        // The monitor's three verdicts are the plain call's true.
        EXPECT_EQ((int)end <= (int)RegistrationEnd::MaxItersReached, summary.EndedByMonitor());
        for (RegistrationEnd other : aEnds)
        {
            if (other != end)
            {
                // Compares the text and not the pointers, so two ends with equal wording fail even
                // if their strings are stored apart.
                EXPECT_STRNE(RegistrationEndName(end), RegistrationEndName(other));
            }
        }
    }
    EXPECT_STREQ("accuracy reached", RegistrationEndName(RegistrationEnd::AccuracyReached));
    EXPECT_STREQ("no overlap", RegistrationEndName(RegistrationEnd::NoOverlap));
    EXPECT_STREQ("poor quality", RegistrationEndName(RegistrationEnd::PoorQuality));
}
}
