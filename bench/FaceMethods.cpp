/*
 * Runs the regcore registration on benchmark scenes, with a new registerImages call per scene or
 * with one Registrar kept across scenes. Prepare must come before Run: it clears the last result
 * and, for the Registrar, sets the reference that Run registers against. Warp then reads the
 * result that Run stored.
 */
#include "FaceMethods.h"

#include "RandomMotions.h"

CFaceMethod::CFaceMethod(bool bReuseReference) : bReuse(bReuseReference), registrar(Options()) {}

regcore::RegistrationOptions CFaceMethod::Options()
{
    regcore::RegistrationOptions options;
    options.pyramidLevels = 1;
    options.eps = kPerformanceEps;
    options.innerEps = kPerformanceEps;
    return options;
}

void CFaceMethod::Prepare(const CScene& scene)
{
    result = regcore::RegistrationResult();
    const cv::Mat matI1 = cv::cvarrToMat(scene.pImgI1.get());
    const cv::Mat matConfMap = cv::cvarrToMat(scene.pImgConfMap.get());
    // A largest difference of 0 means identical pixels. The empty test comes first because nothing
    // is stored before the first scene.
    const bool bSameReference = !matReference.empty() && cv::norm(matI1, matReference, cv::NORM_INF) == 0 &&
                                cv::norm(matConfMap, matWeights, cv::NORM_INF) == 0;
    if (!bReuse || bSameReference)
        return;
    // cvarrToMat only wraps the scene's pixels, so copies that outlive the scene must be clones.
    matReference = matI1.clone();
    matWeights = matConfMap.clone();
    registrar.setReference(matReference, matWeights);
}

bool CFaceMethod::Run(const CScene& scene)
{
    const cv::Mat matI2 = cv::cvarrToMat(scene.pImgI2.get());
    result = bReuse ? registrar.registerImage(matI2)
                    : regcore::registerImages(cv::cvarrToMat(scene.pImgI1.get()), matI2, Options(),
                                              cv::cvarrToMat(scene.pImgConfMap.get()));
    return result.success;
}

cv::Matx23f CFaceMethod::Warp() const
{
    return cv::Matx23f((float)result.warp(0, 0), (float)result.warp(0, 1), (float)result.warp(0, 2),
                       (float)result.warp(1, 0), (float)result.warp(1, 1), (float)result.warp(1, 2));
}
