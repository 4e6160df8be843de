// The face's one-call registration and the names of its enumerations.
#include "regcore/registration.hpp"

#include <stdexcept>

#include "regcore/registrar.hpp"

std::string regcore::motionName(Motion motion)
{
    return MotionKindName(motion);
}

regcore::Motion regcore::parseMotion(const std::string& name)
{
    // The starting value never reaches the caller as a fallback: an unknown name throws.
    Motion motion = Motion::Rigid;
    if (!ParseMotionKind(name.c_str(), &motion))
        throw std::invalid_argument("regcore: unknown motion \"" + name +
                                    "\" (translation, rigid, similarity, affine or homography)");
    return motion;
}

std::string regcore::endName(End end)
{
    return RegistrationEndName(end);
}

regcore::RegistrationResult regcore::registerImages(cv::InputArray fixed, cv::InputArray moving,
                                                    const RegistrationOptions& options, cv::InputArray weights)
{
    Registrar registrar(options);
    // Has to come before setReference, which may then share the caller's pixels instead of copying
    // them; the registrar is gone when this call returns, so it cannot read them later.
    registrar.serveOneRegistration();
    registrar.setReference(fixed, weights);
    return registrar.registerImage(moving);
}
