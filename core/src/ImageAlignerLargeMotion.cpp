// The options call's ways to large motions: a feature-matched start and coarse to fine.
#include <cmath>
#include <memory>

#include "FeatureMotionDetail.h"
#include "ImagePyramid.h"
#include "PyramidLevels.h"
#include "RegistrationLoop.h"
#include "regcore/FeatureMotion.h"
#include "regcore/ImageAligner.h"
#include "regcore/MatrixWarpModel.h"
#include "regcore/ScalableModel.h"

namespace
{
// The feature-matched warp of a matrix model's own kind.
void StartFromFeatureWarp(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                          bool bAnySizeI2, CMatrixWarpModel* pModel, CRegistrationSummary& summary)
{
    double adW[9];
    const CFeatureMotion motion =
        regcore::detail::EstimateFeatureWarp(pImgI1, pImgConfMap, pImgI2, pModel->Kind(), adW, bAnySizeI2);
    summary.nFeatureInliers = motion.nInliers;
    if (!motion.bFound)
        summary.szFeatureFallback = motion.szFailure;
    else if (!pModel->SetWarpMatrix(adW))
        summary.szFeatureFallback = "feature start: the model cannot take the fitted motion";
    else
        summary.bFeatureStartUsed = true;
}

// Sets the feature-matched warp, or records why the model keeps its own: a fit of the
// model's kind for the matrix models, the rigid motion for any other.
void StartFromFeatures(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                       bool bAnySizeI2, CScalableModel* pModel, CRegistrationSummary& summary)
{
    if (CMatrixWarpModel* pMatrixModel = dynamic_cast<CMatrixWarpModel*>(pModel))
        return StartFromFeatureWarp(pImgI1, pImgConfMap, pImgI2, bAnySizeI2, pMatrixModel, summary);
    float afRigid[6];
    CvMat matRigid = cvMat(2, 3, CV_32FC1, afRigid);
    const CFeatureMotion motion =
        regcore::detail::EstimateFeatureMotion(pImgI1, pImgConfMap, pImgI2, &matRigid, bAnySizeI2);
    summary.nFeatureInliers = motion.nInliers;
    if (!motion.bFound)
        summary.szFeatureFallback = motion.szFailure;
    else if (!pModel->SetRigidWarp(&matRigid))
        summary.szFeatureFallback = "feature start: the model cannot take the rigid motion";
    else
        summary.bFeatureStartUsed = true;
}
}

void CImageAligner::RegisterLargeMotion(const IplImage* pImgI1, const IplImage* pImgConfMap, const IplImage* pImgI2,
                                        CPixelMappingModel* pModel, const CRegistrationOptions& options,
                                        bool bMeasure, CRegistrationSummary& summary)
{
    using regcore::detail::Fail;
    CScalableModel* pScalable = dynamic_cast<CScalableModel*>(pModel);
    if (pScalable == NULL)
    {
        return Fail(RegistrationEnd::NotScalable,
                    options.nPyramidLevels != 1
                        ? "coarse-to-fine registration needs a model that implements CScalableModel"
                        : "a feature start needs a model that implements CScalableModel",
                    summary);
    }
    if (!pPyramid)
        pPyramid.reset(new CImagePyramid);
    // The automatic count looks at ConfMap's coarse levels, which stay for the pyramid.
    pPyramid->Start(pImgI1, pImgConfMap, pImgI2, !bSingleRegistration);
    const int nLevels = regcore::detail::ChoosePyramidLevels(
        cvGetSize(pImgI1), options.nPyramidLevels, pModel->GetParamCount(),
        [this](int nLevel) { return pPyramid->ConfMapPixels(nLevel); });
    if (nLevels == 0)
        return Fail(RegistrationEnd::BadInput, "more pyramid levels than the image size allows", summary);
    summary.nPyramidLevels = nLevels;

    if (options.bFeatureStart)
        StartFromFeatures(pImgI1, pImgConfMap, pImgI2, bAnySizeI2, pScalable, summary);
    if (nLevels == 1)
    {
        const uint64_t nI2Mark = pPyramid->I2Mark(0);
        if (bSingleRegistration)
            pPyramid->Release();
        return RegisterLevel(pImgI1, pImgConfMap, pImgI2, pModel, options, bMeasure, summary, nI2Mark);
    }
    pPyramid->Complete(nLevels);
    RegisterCoarseToFine(nLevels, pScalable, options, bMeasure, summary);
}

void CImageAligner::RegisterCoarseToFine(int nLevels, CScalableModel* pModel, const CRegistrationOptions& options,
                                         bool bMeasure, CRegistrationSummary& summary)
{
    using regcore::detail::Fail;
    const char* const szNotCarried = "the model could not carry its warp to another pyramid level";
    // A level's buffers serve this registration alone: no caller sees them.
    while ((int)vecLevelAligners.size() < nLevels - 1)
    {
        vecLevelAligners.emplace_back(new CImageAligner);
        vecLevelAligners.back()->bPublicImages = false;
    }

    // The caller's starting warp, in the coordinates of the coarsest level. The warp is
    // carried between levels about ConfMap's weighted centre: the rigid model keeps its
    // mapping there, since the region is what the warp was fitted to.
    if (!pModel->ScaleWarp(std::ldexp(1.0, 1 - nLevels), pPyramid->WeightedCentre(0)))
        return Fail(RegistrationEnd::ModelFailed, szNotCarried, summary);
    for (int k = nLevels - 1; k > 0; k--)
    {
        vecLevelAligners[k - 1]->bReusePrecomputation = bReusePrecomputation;
        vecLevelAligners[k - 1]->bTransposedLayout = bTransposedLayout;
        vecLevelAligners[k - 1]->nFaceThreads = nFaceThreads;
        const CvPoint2D32f ptCentre = pPyramid->WeightedCentre(k);
        vecLevelAligners[k - 1]->RegisterLevel(pPyramid->I1(k), pPyramid->ConfMap(k), pPyramid->I2(k), pModel,
                                               options, bMeasure, summary, pPyramid->I2Mark(k));
        if (bSingleRegistration)
            vecLevelAligners[k - 1]->Release();
        if (!summary.EndedByMonitor())
        {
            // The warp is no estimate then, but it is left in the images' own coordinates.
            pModel->ScaleWarp(std::ldexp(1.0, k), ptCentre);
            if (summary.end == RegistrationEnd::SingularHessian)
                summary.szFailure = "the Hessian of a coarser pyramid level is singular: too little of ConfMap "
                                    "is left at that size";
            return;
        }
        if (!pModel->ScaleWarp(2.0, ptCentre))
            return Fail(RegistrationEnd::ModelFailed, szNotCarried, summary);
    }
    // Level 0 is the caller's images, which the pyramid only points to.
    const IplImage* pImgI1 = pPyramid->I1(0);
    const IplImage* pImgConfMap = pPyramid->ConfMap(0);
    const IplImage* pImgI2 = pPyramid->I2(0);
    const uint64_t nI2Mark = pPyramid->I2Mark(0);
    if (bSingleRegistration)
        pPyramid->Release();
    RegisterLevel(pImgI1, pImgConfMap, pImgI2, pModel, options, bMeasure, summary, nI2Mark);
}
