#pragma once

#include <memory>

#include <opencv2/core.hpp>

#include "regcore/registration.hpp"
#include "regcore/regcore_export.h"

namespace regcore
{
// Registers many moving images against one reference: the reference's gradients,
// steepest-descent images, Hessian and packed pixels (and those of its pyramid levels)
// are computed by the first registerImage after setReference and reused by the next,
// with the same results as registerImages gives for each image. One thread at a time.
class REGCORE_EXPORT Registrar
{
public:
    // Throws std::invalid_argument for options that no registration runs with, or a
    // motion whose model the library does not have.
    explicit Registrar(const RegistrationOptions& options = RegistrationOptions());
    ~Registrar();
    Registrar(Registrar&&) noexcept;
    Registrar& operator=(Registrar&&) noexcept;
    Registrar(const Registrar&) = delete;
    Registrar& operator=(const Registrar&) = delete;

    // Copies the reference (and weights, as registerImages takes them); throws
    // std::invalid_argument for images that registerImages refuses.
    void setReference(cv::InputArray fixed, cv::InputArray weights = cv::noArray());
    bool hasReference() const;
    // registerImages(reference, moving, options, weights); std::logic_error before
    // setReference, std::invalid_argument for a moving image that toGray8 refuses.
    RegistrationResult registerImage(cv::InputArray moving);

    const RegistrationOptions& options() const;

private:
    // registerImages's registrar serves one registration while the caller waits: it
    // copies neither image, and its aligner frees each coarser level's buffers and the
    // pyramid once they are done.
    friend RegistrationResult registerImages(cv::InputArray fixed, cv::InputArray moving,
                                             const RegistrationOptions& options, cv::InputArray weights);
    void serveOneRegistration();

    struct Impl;
    std::unique_ptr<Impl> impl;
};
}
