/*
 * Makes a reproducible series of frames with known motions, and measures how far a warp is from
 * the truth. MakeFullFrames scales the picture once, then warps that clean image for each moving
 * frame and adds noise last, so that no two frames share their noise. All draws come from one
 * seeded generator in a fixed order, so the same seed gives the same frames, and a shorter series
 * is the start of a longer one.
 */
#include "FullFrames.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace
{
const double kWeightedShare = 0.8;
const unsigned char kFullWeight = 255;

// Draws the size first and the sign second, so values between -dLow and dLow do not occur: limits
// of 2 and 20 give no shift shorter than 2 along an axis.
double Signed(cv::RNG& rng, double dLow, double dHigh)
{
    const double dValue = rng.uniform(dLow, dHigh);
    return rng.uniform(0, 2) ? dValue : -dValue;
}

// The picture covering the frame: upscaled by the larger of the two ratios, centre crop.
cv::Mat CoveringPicture(const char* szPicture, cv::Size size)
{
    const cv::Mat matPicture = cv::imread(szPicture, cv::IMREAD_GRAYSCALE);
    if (matPicture.empty())
        throw std::runtime_error(std::string("cannot read the picture ") + szPicture);
    // For a 640 x 480 picture and a 1920 x 1080 frame the ratios are 3 and 2.25. Taking 3 gives
    // 1920 x 1440, of which the crop drops 180 rows at the top and at the bottom.
    const double dScale =
        std::max((double)size.width / matPicture.cols, (double)size.height / matPicture.rows);
    // Rounding up keeps the scaled picture from falling a pixel short of the frame, which would
    // put the crop outside it.
    const cv::Size sizeScaled((int)std::ceil(matPicture.cols * dScale), (int)std::ceil(matPicture.rows * dScale));
    cv::Mat matScaled;
    cv::resize(matPicture, matScaled, sizeScaled, 0, 0, cv::INTER_CUBIC);
    const cv::Rect rectCrop((sizeScaled.width - size.width) / 2, (sizeScaled.height - size.height) / 2, size.width,
                            size.height);
    return matScaled(rectCrop).clone();
}

cv::Mat Noisy(const cv::Mat& matClean, cv::RNG& rng, double dSigma)
{
    // Noise has both signs, so it needs a signed type. The sum saturates to 8 bits: 254 + 5 gives
    // 255.
    cv::Mat matNoise(matClean.size(), CV_16SC1);
    rng.fill(matNoise, cv::RNG::NORMAL, 0, dSigma);
    cv::Mat matNoisy;
    cv::add(matClean, matNoise, matNoisy, cv::noArray(), CV_8U);
    return matNoisy;
}

cv::Matx33d DrawMotion(const CFullFrameSettings& settings, cv::RNG& rng)
{
    const double dAngle = Signed(rng, settings.dMinDegrees, settings.dMaxDegrees) * CV_PI / 180;
    const double dShiftX = Signed(rng, settings.dMinShift, settings.dMaxShift);
    const double dShiftY = Signed(rng, settings.dMinShift, settings.dMaxShift);
    const double dCx = (settings.size.width - 1) / 2.0, dCy = (settings.size.height - 1) / 2.0;
    const double dCos = std::cos(dAngle), dSin = std::sin(dAngle);
    // The last column is centre - R * centre + shift, so the frame's centre moves by exactly the
    // drawn shift and the rotation turns about it.
    return cv::Matx33d(dCos, -dSin, dCx - dCos * dCx + dSin * dCy + dShiftX, dSin, dCos,
                       dCy - dSin * dCx - dCos * dCy + dShiftY, 0, 0, 1);
}
}

CFullFrames MakeFullFrames(const char* szPicture, const CFullFrameSettings& settings)
{
    const cv::Mat matClean = CoveringPicture(szPicture, settings.size);
    cv::RNG rng(settings.nSeed);
    CFullFrames frames;
    frames.matFixed = Noisy(matClean, rng, settings.dNoiseSigma);
    frames.matWeights = cv::Mat::zeros(settings.size, CV_8UC1);
    // For 1920 x 1080 this is 1536 x 864, placed at (192, 108).
    const cv::Size sizeInner((int)(settings.size.width * kWeightedShare), (int)(settings.size.height * kWeightedShare));
    const cv::Rect rectInner((settings.size.width - sizeInner.width) / 2, (settings.size.height - sizeInner.height) / 2,
                             sizeInner.width, sizeInner.height);
    frames.matWeights(rectInner).setTo(kFullWeight);
    for (int i = 0; i < settings.nFrames; i++)
    {
        const cv::Matx33d matTruth = DrawMotion(settings, rng);
        // moving(truth * x) = fixed(x): warpAffine's forward map.
        cv::Mat matMoved;
        // Mirrors the picture into the areas the motion uncovers, so they hold texture and not a
        // black edge.
        cv::warpAffine(matClean, matMoved, cv::Mat(matTruth).rowRange(0, 2), settings.size, cv::INTER_CUBIC,
                       cv::BORDER_REFLECT101);
        frames.vecMoving.push_back(Noisy(matMoved, rng, settings.dNoiseSigma));
        frames.vecTruth.push_back(matTruth);
    }
    return frames;
}

double CornerError(const cv::Matx33d& matWarp, const cv::Matx33d& matTruth, cv::Size size)
{
    const double adX[] = {0, size.width - 1.0}, adY[] = {0, size.height - 1.0};
    double dWorst = 0;
    for (double dX : adX)
    {
        for (double dY : adY)
        {
            const cv::Vec3d vecA = matWarp * cv::Vec3d(dX, dY, 1), vecB = matTruth * cv::Vec3d(dX, dY, 1);
            // Dividing by the third coordinate also covers projective warps; for a rigid one it is
            // 1. Two warps whose shifts differ by (3, 4) are 5 pixels apart.
            dWorst = std::max(dWorst, std::hypot(vecA[0] / vecA[2] - vecB[0] / vecB[2],
                                                 vecA[1] / vecA[2] - vecB[1] / vecB[2]));
        }
    }
    return dWorst;
}
