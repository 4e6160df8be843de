// Images that no operation can take: not 8-bit single-channel, with a region or channel
// of interest, with a bottom-left origin, without pixels, or of another size than I1. Register, Precompute,
// WarpImageI2 and ComputeStep refuse each of them before reading it, as they refuse a
// null image; images of another size are guarded, so that a read past them would crash.
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestImages.h"
#include "regcore/ImageAligner.h"
#include "regcore/PixelMappingModel3DOF.h"

namespace
{
// The scene, the aligner's buffers and the wrong-size images all derive from these two: Narrower,
// for example, is 61 x 48 against an I1 of 64 x 48.
const int kWidth = 64;
const int kHeight = 48;

// The argument that the bad image replaces; the other two stay the scene's good images, so a
// refusal can be put down to this one.
enum class ERole
{
    I1,
    ConfMap,
    I2
};

// Narrower to Larger differ from the good image in size. The last three of these cover 64 x 48
// pixels, so a read of that area stays inside them and the refusal has to show in the results.
enum class EKind
{
    Null,
    Narrower,
    Shorter,
    Smaller,
    Wider,
    Taller,
    Larger,
    ThreeChannels,
    SixteenBit,
    Float,
    RegionOfInterest,
    ChannelOfInterest,
    BottomLeftOrigin,
    HeaderOnly
};

// AllCases fills this by brace initialisation, so the order of the members matters.
struct SRefusalCase
{
    const char* szName;
    ERole role;
    EKind kind;
};

const char* RoleName(ERole role)
{
    return role == ERole::I1 ? "I1" : role == ERole::I2 ? "I2" : "ConfMap";
}

void PrintTo(const SRefusalCase& tc, std::ostream* pOs)
{
    *pOs << RoleName(tc.role) << " " << tc.szName;
}

// The image of one case, owned for the test's duration.
class CBadImage
{
public:
    // At most one of pImg, pImgHeader and pGuarded is set. The good image gives the size and,
    // except for the guarded and header-only kinds, the content, so that the defect is the one
    // named by the kind.
    CBadImage(EKind kind, const IplImage* pImgGood) : pImg(NULL)
    {
        const CvSize size = cvGetSize(pImgGood);
        switch (kind)
        {
        // Nothing is created, so Get returns NULL.
        case EKind::Null:
            break;
        case EKind::Narrower:
            Guard(size.width - 3, size.height);
            break;
        case EKind::Shorter:
            Guard(size.width, size.height - 2);
            break;
        case EKind::Smaller:
            Guard(size.width - 7, size.height - 5);
            break;
        case EKind::Wider:
            Guard(size.width + 9, size.height);
            break;
        case EKind::Taller:
            Guard(size.width, size.height + 11);
            break;
        case EKind::Larger:
            Guard(size.width + 4, size.height + 3);
            break;
        case EKind::ThreeChannels:
            // The good image's content in every channel: read as gray it would register.
            pImg = cvCreateImage(size, IPL_DEPTH_8U, 3);
            cvMerge(pImgGood, pImgGood, pImgGood, NULL, pImg);
            break;
        case EKind::SixteenBit:
            // cvConvert does not scale, so the gray values stay 0 to 255 and the depth is what
            // differs.
            pImg = cvCreateImage(size, IPL_DEPTH_16U, 1);
            cvConvert(pImgGood, pImg);
            break;
        case EKind::Float:
            pImg = cvCreateImage(size, IPL_DEPTH_32F, 1);
            cvConvert(pImgGood, pImg);
            break;
        case EKind::RegionOfInterest:
            pImg = cvCloneImage(pImgGood);
            // The region is 62 x 46 inside 64 x 48. The image's width and height fields still hold
            // the full size, so comparing those fields would not reveal it.
            cvSetImageROI(pImg, cvRect(1, 1, size.width - 2, size.height - 2));
            break;
        case EKind::ChannelOfInterest:
            pImg = cvCloneImage(pImgGood);
            // Channel 1 is the sole channel, so the pixels selected are the same as without it.
            // The refusal has to come from the setting itself.
            cvSetImageCOI(pImg, 1);
            break;
        case EKind::BottomLeftOrigin:
            // The same picture stored bottom-up: its known motion would be mistaken in y.
            pImg = cvCloneImage(pImgGood);
            cvFlip(pImgGood, pImg, 0);
            pImg->origin = IPL_ORIGIN_BL;
            break;
        case EKind::HeaderOnly:
            // A header has a size and a format but a null imageData, so checks of size and depth
            // alone would let it pass.
            pImgHeader = cvCreateImageHeader(size, IPL_DEPTH_8U, 1);
            break;
        }
    }
    ~CBadImage()
    {
        // Both calls do nothing for a pointer that is NULL, so the destructor needs no record of
        // the kind. The guarded image is freed by its unique_ptr.
        cvReleaseImage(&pImg);
        cvReleaseImageHeader(&pImgHeader);
    }
    // A copy would release the same image a second time.
    CBadImage(const CBadImage&) = delete;
    CBadImage& operator=(const CBadImage&) = delete;

    // Returns a pointer that this object still owns, or NULL for the Null kind.
    IplImage* Get() const
    {
        if (pGuarded)
            return *pGuarded;
        return pImgHeader != NULL ? pImgHeader : pImg;
    }

private:
    void Guard(int nWidth, int nHeight) { pGuarded.reset(new CGuardedImage(nWidth, nHeight, 255)); }

    IplImage* pImg;
    IplImage* pImgHeader = NULL;
    std::unique_ptr<CGuardedImage> pGuarded;
};

class RefusalTest : public testing::TestWithParam<SRefusalCase>
{
protected:
    // Puts the bad image in the place of the case's role and the scene's images in the other two.
    // The casts give both branches of each conditional the same pointer type.
    void SetUp() override
    {
        const SRefusalCase& tc = GetParam();
        const IplImage* pImgGood = tc.role == ERole::I1 ? scene.pImgI1 : tc.role == ERole::I2 ? scene.pImgI2
                                                                                              : scene.pImgConfMap;
        pBad.reset(new CBadImage(tc.kind, pImgGood));
        pImgI1 = tc.role == ERole::I1 ? pBad->Get() : (IplImage*)scene.pImgI1;
        pImgI2 = tc.role == ERole::I2 ? pBad->Get() : (IplImage*)scene.pImgI2;
        pImgConf = tc.role == ERole::ConfMap ? pBad->Get() : (IplImage*)scene.pImgConfMap;
    }

    void ExpectRegisterRefuses();
    void ExpectPrecomputeRefuses();
    void ExpectWarpImageI2Refuses();
    void ExpectComputeStepRefuses();

    CRotatedScene scene{3, 2, -1, kWidth, kHeight, cvRect(10, 8, 40, 30)};
    std::unique_ptr<CBadImage> pBad;
    // These three do not own their images: they point into scene or pBad, which live as long as
    // the fixture.
    const IplImage* pImgI1 = NULL;
    const IplImage* pImgI2 = NULL;
    const IplImage* pImgConf = NULL;
};

// An operation is skipped when it does not take the image of the case: an I1 case runs three
// checks, an I2 case two and a ConfMap case all four. The trace names the operation in a failure,
// and a failed ASSERT in a helper leaves that helper alone, so the later checks still run.
TEST_P(RefusalTest, EveryOperationThatTakesTheImageRefusesIt)
{
    const ERole role = GetParam().role;
    {
        SCOPED_TRACE("Register");
        ExpectRegisterRefuses();
    }
    if (role != ERole::I2)
    {
        SCOPED_TRACE("Precompute");
        ExpectPrecomputeRefuses();
    }
    if (role != ERole::I1)
    {
        SCOPED_TRACE("WarpImageI2");
        ExpectWarpImageI2Refuses();
    }
    if (role != ERole::I2)
    {
        SCOPED_TRACE("ComputeStep");
        ExpectComputeStepRefuses();
    }
}

// Both calls refuse, the options call with a pyramid or a feature start too, and the
// model keeps its warp.
void RefusalTest::ExpectRegisterRefuses()
{
    CPixelMappingModel3DOF model;
    CPixelMappingModel3DOF identity;
    CImageAligner aligner;
    // Starts at 42 so that the 0 expected below must have been written by Register.
    int nIters = 42;
    EXPECT_FALSE(aligner.Register(pImgI1, pImgConf, pImgI2, &model, 0.01f, &nIters, 0.01f, 2));
    EXPECT_EQ(0, nIters);

    CRegistrationOptions pyramid;
    pyramid.nPyramidLevels = 0;
    CRegistrationOptions featureStart;
    featureStart.bFeatureStart = true;
    for (const CRegistrationOptions& options : {CRegistrationOptions(), pyramid, featureStart})
    {
        // A new summary for each call, so that no result of the previous refusal can pass for this
        // one.
        CRegistrationSummary summary;
        EXPECT_FALSE(aligner.Register(pImgI1, pImgConf, pImgI2, &model, options, &summary));
        EXPECT_EQ(RegistrationEnd::BadInput, summary.end) << RegistrationEndName(summary.end);
        EXPECT_NE(nullptr, summary.szFailure);
        EXPECT_EQ(0, summary.nSteps);
    }
    // Compared after all four calls, exactly, with a model that was never registered.
    for (int r = 0; r < 3; r++)
        for (int c = 0; c < 3; c++)
            EXPECT_EQ(Elem(identity.pMatW, r, c), Elem(model.pMatW, r, c));
}

// Refused before anything is written.
void RefusalTest::ExpectPrecomputeRefuses()
{
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, kWidth, kHeight));
    // -3 differs from the 0 of a cleared Hessian, so clearing the matrix before refusing would
    // fail here too.
    cvSet(aligner.pImgGradX, cvScalarAll(-3), NULL);
    cvSet(aligner.pMatHessian, cvScalarAll(-3), NULL);
    EXPECT_FALSE(aligner.Precompute(pImgI1, pImgConf, &model));
    EXPECT_EQ(-3.0f, Pixel32F(aligner.pImgGradX, 3, 2));
    EXPECT_TRUE(AllElementsEqual(aligner.pMatHessian, -3));
}

// An all-zero buffer, and the model is not asked.
void RefusalTest::ExpectWarpImageI2Refuses()
{
    CSpyModel spy;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&spy, kWidth, kHeight));
    // A non-zero fill, so that the zeros found below were written by WarpImageI2.
    cvSet(aligner.pImgWarpedI2, cvScalarAll(0xAB), NULL);
    EXPECT_EQ(aligner.pImgWarpedI2, aligner.WarpImageI2(pImgI2, pImgConf, &spy));
    EXPECT_TRUE(AllZero(aligner.pImgWarpedI2));
    EXPECT_EQ(0, spy.nMapPixelCalls);
}

// -1 after a good precomputation, and nothing written.
void RefusalTest::ExpectComputeStepRefuses()
{
    CPixelMappingModel3DOF model;
    CImageAligner aligner;
    ASSERT_TRUE(aligner.Alloc(&model, kWidth, kHeight));
    // The good images go through both earlier operations first, so that the -1 below comes from
    // the bad image and not from a missing precomputation or warp.
    ASSERT_TRUE(aligner.Precompute(scene.pImgI1, scene.pImgConfMap, &model));
    ASSERT_NE(nullptr, aligner.WarpImageI2(scene.pImgI2, scene.pImgConfMap, &model));
    CMatHolder pMatZero(CreateVector({0, 0, 0}));
    // 7 here and -5 in pMatB differ from each other and from the zero previous step, so a write to
    // either output would show.
    CMatHolder pMatDeltaP(CreateVector({7, 7, 7}));
    cvSet(aligner.pMatB, cvScalarAll(-5), NULL);
    EXPECT_EQ(-1.0f, aligner.ComputeStep(&model, pImgI1, pImgConf, pMatZero, pMatDeltaP));
    EXPECT_TRUE(AllElementsEqual(aligner.pMatB, -5));
    EXPECT_TRUE(AllElementsEqual(pMatDeltaP, 7));
}

// Crosses the 14 kinds with the three roles, 42 cases in all.
std::vector<SRefusalCase> AllCases()
{
    // The I1 in each row is a placeholder: the loop below sets the role on a copy of the row.
    const SRefusalCase aKinds[] = {{"null", ERole::I1, EKind::Null},
                                   {"narrower", ERole::I1, EKind::Narrower},
                                   {"shorter", ERole::I1, EKind::Shorter},
                                   {"smaller", ERole::I1, EKind::Smaller},
                                   {"wider", ERole::I1, EKind::Wider},
                                   {"taller", ERole::I1, EKind::Taller},
                                   {"larger", ERole::I1, EKind::Larger},
                                   {"three channels", ERole::I1, EKind::ThreeChannels},
                                   {"16 bit", ERole::I1, EKind::SixteenBit},
                                   {"float", ERole::I1, EKind::Float},
                                   {"with ROI", ERole::I1, EKind::RegionOfInterest},
                                   {"with COI", ERole::I1, EKind::ChannelOfInterest},
                                   {"stored bottom-left", ERole::I1, EKind::BottomLeftOrigin},
                                   {"without pixels", ERole::I1, EKind::HeaderOnly}};
    std::vector<SRefusalCase> vecCases;
    for (ERole role : {ERole::I1, ERole::ConfMap, ERole::I2})
    {
        for (SRefusalCase tc : aKinds)
        {
            tc.role = role;
            vecCases.push_back(tc);
        }
    }
    return vecCases;
}

// The role goes in front because the same szName occurs once per role, and GoogleTest requires the
// names in a suite to be unique.
std::string CaseName(const testing::TestParamInfo<SRefusalCase>& info)
{
    return CamelCase((std::string(RoleName(info.param.role)) + " " + info.param.szName).c_str());
}

INSTANTIATE_TEST_SUITE_P(Cases, RefusalTest, testing::ValuesIn(AllCases()), CaseName);
}
