// The face's registrations against one reference, over CImageAligner's options call.
#include "regcore/registrar.hpp"

#include <chrono>
#include <stdexcept>

#include "AlignerAccess.h"
#include "regcore/MotionModels.h"
#include "regcore/image.hpp"

namespace
{
// Stands in for omitted weights: every pixel of the reference then counts alike, at the largest
// value a byte holds.
const unsigned char kFullWeight = 255;

// Carries over each setting but the motion, which the constructor turns into a model instead.
CRegistrationOptions CoreOptions(const regcore::RegistrationOptions& options)
{
    CRegistrationOptions core;
    core.fEps = options.eps;
    core.fInnerEps = options.innerEps;
    core.nMaxInnerIters = options.maxInnerIters;
    core.nMaxOuterIters = options.maxOuterIters;
    core.nMaxNoImprovement = options.maxNoImprovement;
    core.nPyramidLevels = options.pyramidLevels;
    core.bFeatureStart = options.featureStart;
    core.bPhotometric = options.photometric;
    core.fMinOverlap = options.minOverlap;
    core.fMinQuality = options.minQuality;
    return core;
}

// The weights as the aligner takes them, a copy of the caller's with bCopy.
cv::Mat Weights(cv::InputArray weights, cv::Size sizeFixed, bool bCopy)
{
    // A freshly allocated image shares nothing with the caller, so bCopy does not matter here.
    if (weights.empty())
        return cv::Mat(sizeFixed, CV_8UC1, cv::Scalar::all(kFullWeight));
    const cv::Mat mat = weights.getMat();
    if (mat.type() != CV_8UC1)
        throw std::invalid_argument("regcore: the weights must be 8-bit single-channel");
    if (mat.size() != sizeFixed)
        throw std::invalid_argument("regcore: the weights must have the fixed image's size (" +
                                    std::to_string(sizeFixed.width) + " x " + std::to_string(sizeFixed.height) +
                                    "), not " + std::to_string(mat.cols) + " x " + std::to_string(mat.rows));
    // Without bCopy the result shares the caller's pixels, which must then stay unchanged until
    // the registration has read them.
    return bCopy ? mat.clone() : mat;
}

regcore::RegistrationResult Result(const CRegistrationSummary& summary, const CScalableModel& model,
                                   const CPhaseTimes& phases, double dSeconds)
{
    regcore::RegistrationResult result;
    result.success = summary.EndedByMonitor();
    result.end = summary.end;
    result.endText = RegistrationEndName(summary.end);
    // A null szFailure means that nothing failed; building a std::string from a null pointer would
    // be undefined.
    result.failure = summary.szFailure != nullptr ? summary.szFailure : "";
    double adW[9];
    // A model without a 3 x 3 warp returns false and leaves adW unset, so the result keeps its
    // default warp.
    if (model.GetWarpMatrix(adW))
        result.warp = cv::Matx33d(adW);
    result.quality = summary.fQuality;
    result.overlap = summary.fOverlap;
    result.gain = summary.fGain;
    result.bias = summary.fBias;
    // nLastIter counts from 0, so a last index of 4 gives 5 iterations. With no step taken, the
    // index says nothing and the count is 0.
    result.iterations = summary.nSteps > 0 ? summary.nLastIter + 1 : 0;
    result.steps = summary.nSteps;
    result.pyramidLevels = summary.nPyramidLevels;
    result.featureStartUsed = summary.bFeatureStartUsed;
    result.seconds = dSeconds;
    result.phases = phases;
    return result;
}
}

struct regcore::Registrar::Impl
{
    RegistrationOptions options;
    CRegistrationOptions coreOptions;
    std::unique_ptr<CScalableModel> pModel;
    // A new aligner per reference: it precomputes only from this reference, on its first
    // registration (and on every one until a precomputation has succeeded), so that
    // every registration may ask it to reuse what it holds.
    std::unique_ptr<CImageAligner> pAligner;
    // The pixels behind the headers that registerImage builds; an empty matFixed is what marks a
    // missing reference.
    cv::Mat matFixed;
    cv::Mat matWeights;
    // Set by serveOneRegistration.
    bool bSingleRegistration = false;
};

regcore::Registrar::Registrar(const RegistrationOptions& options) : impl(new Impl)
{
    impl->options = options;
    impl->coreOptions = CoreOptions(options);
    const char* szError = nullptr;
    // Checked before the model is made. Each refusal of IsValid sets szError, so it is not null
    // when the message is built.
    if (!impl->coreOptions.IsValid(&szError))
        throw std::invalid_argument(std::string("regcore: ") + szError);
    impl->pModel = CreateMotionModel(options.motion);
    if (!impl->pModel)
        throw std::invalid_argument("regcore: no model for the motion " + motionName(options.motion));
}

// Defaulted here, after Impl's definition, because deleting through an owning pointer needs the
// complete type.
regcore::Registrar::~Registrar() = default;
regcore::Registrar::Registrar(Registrar&&) noexcept = default;
regcore::Registrar& regcore::Registrar::operator=(Registrar&&) noexcept = default;

// The conversions and checks run on locals first, so that an image or weights refused by an
// exception leave the former reference in place.
void regcore::Registrar::setReference(cv::InputArray fixed, cv::InputArray weights)
{
    // Copies, unless the registration follows at once: the caller may change the pixels
    // before the next registration.
    const bool bCopy = !impl->bSingleRegistration;
    const cv::Mat matFixed = toGray8(fixed, "fixed");
    cv::Mat matWeights = Weights(weights, matFixed.size(), bCopy);
    // Equal data pointers mean that toGray8 handed back the caller's own pixels, which need a
    // clone; otherwise the gray image already has its own buffer and a second copy would be
    // wasted.
    impl->matFixed = bCopy && matFixed.data == fixed.getMat().data ? matFixed.clone() : matFixed;
    impl->matWeights = matWeights;
    // Drops whatever was precomputed from the former reference; registerImage asks for reuse each
    // time and would otherwise get stale values.
    impl->pAligner.reset(new CImageAligner);
    if (impl->bSingleRegistration)
        detail::CAlignerAccess::ServeOneRegistration(*impl->pAligner);
}

// Must precede setReference, which reads the flag twice: to skip the copies and to tell the new
// aligner.
void regcore::Registrar::serveOneRegistration()
{
    impl->bSingleRegistration = true;
}

bool regcore::Registrar::hasReference() const
{
    return !impl->matFixed.empty();
}

regcore::RegistrationResult regcore::Registrar::registerImage(cv::InputArray moving)
{
    if (!hasReference())
        throw std::logic_error("regcore: registerImage before setReference");
    const cv::Mat matMoving = toGray8(moving, "moving");
    // These headers only point at the matrices' pixels, so all three matrices must outlive the
    // Register call; that is why the converted moving image has a name of its own.
    IplImage imgI1 = cvIplImage(impl->matFixed);
    IplImage imgConfMap = cvIplImage(impl->matWeights);
    IplImage imgI2 = cvIplImage(matMoving);

    // Started after the conversion to gray, which the reported seconds therefore leave out.
    const auto start = std::chrono::steady_clock::now();
    // One model serves all registrations, and the iterations start from its current warp; without
    // the reset, the previous image's result would be the starting point.
    impl->pModel->Reset();
    CRegistrationSummary summary;
    detail::CAlignerAccess::Register(*impl->pAligner, &imgI1, &imgConfMap, &imgI2, impl->pModel.get(),
                                     impl->coreOptions, &summary, true);
    const double dSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    return Result(summary, *impl->pModel, impl->pAligner->PhaseTimes(), dSeconds);
}

const regcore::RegistrationOptions& regcore::Registrar::options() const
{
    return impl->options;
}
