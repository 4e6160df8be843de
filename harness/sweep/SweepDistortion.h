#pragma once

#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

// What happens to I2 before the methods register it: a camera's gain or bias, sensor
// noise, defocus, compression or something in front of the region.
struct CSweepDistortion
{
    enum Kind
    {
        kNone,
        kGain,
        kBias,
        kNoise,
        kBlur,
        kJpeg,
        kOcclude
    };
    Kind kind = kNone;
    double dValue = 0;
};

// Parses none, gain=G (0 < G <= 100), bias=B (-255 to 255 grey levels), noise=S (the
// Gaussian's standard deviation, 0 < S <= 255), blur=S (the Gaussian's sigma in px,
// 0 < S <= 50), jpeg=Q (quality 1 to 100) or occlude=F (the region's share hidden,
// 0 < F < 1). Empty when it is one of them, else one line saying what is wrong.
std::string ParseDistortion(const std::string& strText, CSweepDistortion& distortion);

// Applies the distortion to I2 (8-bit, one channel) in place. Noise and the occluding
// square's place are drawn from nKey, so that a scene's distortion is always the same:
// the square, of F times the region's area, lies within rectRegion.
void ApplyDistortion(const CSweepDistortion& distortion, uint64_t nKey, const cv::Rect& rectRegion, cv::Mat& matI2);
