#pragma once

#include <opencv2/core.hpp>

#include "RegistrationMethods.h"
#include "regcore/regcore.hpp"

// The regcore namespace's face on the benchmark's scenes, rigid at full size with the
// performance test's thresholds: one registerImages call per scene, or one Registrar
// whose reference, the scenes' common I1, is precomputed once.
class CFaceMethod : public CRegistrationMethod
{
public:
    explicit CFaceMethod(bool bReuseReference);

    void Prepare(const CScene& scene) override;
    bool Run(const CScene& scene) override;
    cv::Matx23f Warp() const override;
    int Iterations() const override { return result.iterations - 1; }
    const CPhaseTimes* PhaseTimes() const override { return &result.phases; }
    const char* End() const override { return RegistrationEndName(result.end); }

    static regcore::RegistrationOptions Options();

private:
    bool bReuse;
    regcore::Registrar registrar;
    // The reference's pixels and weights, to tell when a scene brings others (untimed, in Prepare).
    cv::Mat matReference;
    cv::Mat matWeights;
    regcore::RegistrationResult result;
};
