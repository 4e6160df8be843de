#pragma once

#include <string>

#include <opencv2/core.hpp>

#include "regcore/MotionKind.h"
#include "regcore/PhaseTimes.h"
#include "regcore/RegistrationOptions.h"
#include "regcore/regcore_export.h"

namespace regcore
{
// The motion a registration estimates: Translation (2 parameters), Rigid (rotation and
// shift, 3), Similarity (and a uniform scale, 4), Affine (6) or Homography (8).
using Motion = ::MotionKind;
// Why a registration ended: AccuracyReached, Oscillation and MaxItersReached are
// successes, the others failures (see RegistrationOptions.h).
using End = ::RegistrationEnd;

// The lower-case name of a motion, such as "rigid".
REGCORE_EXPORT std::string motionName(Motion motion);
// The motion of a name that motionName gives; std::invalid_argument for any other.
REGCORE_EXPORT Motion parseMotion(const std::string& name);
// A short text of an end, such as "accuracy reached".
REGCORE_EXPORT std::string endName(End end);

struct RegistrationOptions
{
    Motion motion = Motion::Rigid;
    // Coarse to fine over an image pyramid: 0 chooses the level count from the image
    // size, 1 registers at full size only.
    int pyramidLevels = 0;
    // Start from a feature-matched (ORB + RANSAC) rigid motion.
    bool featureStart = ::CRegistrationOptions().bFeatureStart;
    // Estimate a gain and a bias between the images with the motion.
    bool photometric = ::CRegistrationOptions().bPhotometric;
    // Stop when every element of a step is below eps; inner steps per outer iteration
    // up to maxInnerIters, until their change is below innerEps.
    float eps = ::CRegistrationOptions().fEps;
    float innerEps = ::CRegistrationOptions().fInnerEps;
    int maxInnerIters = ::CRegistrationOptions().nMaxInnerIters;
    int maxOuterIters = ::CRegistrationOptions().nMaxOuterIters;
    // Outer iterations in a row without a lower error that end the registration.
    int maxNoImprovement = ::CRegistrationOptions().nMaxNoImprovement;
    // Fewest of the weights that must map inside the moving image at the end (0 no test).
    float minOverlap = ::CRegistrationOptions().fMinOverlap;
    // Lowest zero-mean normalised correlation at the end (-1 no test).
    float minQuality = ::CRegistrationOptions().fMinQuality;
    // Threads of a registration: 0 all cores (OpenCV's pool), 1 the calling thread only,
    // N at most N. The pixels are summed in fixed blocks, so the result is the same for
    // every count; negative counts are refused.
    int threads = 0;
};

struct RegistrationResult
{
    // The registration converged: the warp is an estimate.
    bool success = false;
    End end = End::BadInput;
    // endName(end), and what failed (empty on success).
    std::string endText;
    std::string failure;
    // Maps a position (x, y, 1) of the fixed image to the position of the moving image
    // showing the same content, homogeneous: (x', y', w') / w'.
    cv::Matx33d warp = cv::Matx33d::eye();
    // Zero-mean normalised correlation of the fixed and the warped moving image, and
    // the fraction of the weights that mapped inside the moving image, at the end.
    double quality = 0;
    double overlap = 0;
    // moving ~ gain * fixed + bias (1 and 0 without the photometric option).
    double gain = 1;
    double bias = 0;
    // Outer iterations of the last level registered, Gauss-Newton steps of all levels.
    int iterations = 0;
    int steps = 0;
    int pyramidLevels = 1;
    bool featureStartUsed = false;
    // Wall-clock seconds of the call, and its phases in a build that times them
    // (REGBENCH_PHASE_TIMES; zeros otherwise).
    double seconds = 0;
    CPhaseTimes phases;
};

// Registers moving onto fixed: estimates the warp that maps fixed positions to moving
// positions. fixed and moving: any size each, types as toGray8 takes them. weights: an
// 8-bit single-channel map of the fixed image's size whose byte is each pixel's weight
// (0 leaves it out); empty weighs every pixel 255. The warp starts at the identity.
// Positions that map outside the moving image take no part (the border rule of the
// options call).
REGCORE_EXPORT RegistrationResult registerImages(cv::InputArray fixed, cv::InputArray moving,
                                                 const RegistrationOptions& options = RegistrationOptions(),
                                                 cv::InputArray weights = cv::noArray());
}
