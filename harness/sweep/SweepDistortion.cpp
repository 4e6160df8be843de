/*
 * Reads an image distortion from text such as blur=2 and applies it in place to a picture.
 * ParseDistortion checks the value against the table of kinds; ApplyDistortion does not check it
 * again, so it expects a distortion that was parsed successfully. Noise and occlusion draw from a
 * generator seeded with the caller's key, so the same key, value and sizes repeat the same noise
 * or the same square.
 */
#include "SweepDistortion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <vector>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace
{
// One accepted kind with its bounds. szRange is the wording for the error message and must be kept
// in step with the bounds by hand.
struct CKindRange
{
    const char* szName;
    CSweepDistortion::Kind kind;
    double dLow;
    double dHigh;
    bool bLowIncluded;
    bool bHighIncluded;
    const char* szRange;
};

const CKindRange kKinds[] = {
    {"gain", CSweepDistortion::kGain, 0, 100, false, true, "a factor above 0, at most 100"},
    {"bias", CSweepDistortion::kBias, -255, 255, true, true, "grey levels from -255 to 255"},
    {"noise", CSweepDistortion::kNoise, 0, 255, false, true, "a standard deviation above 0, at most 255"},
    {"blur", CSweepDistortion::kBlur, 0, 50, false, true, "a sigma above 0, at most 50 px"},
    {"jpeg", CSweepDistortion::kJpeg, 1, 100, true, true, "a quality from 1 to 100"},
    {"occlude", CSweepDistortion::kOcclude, 0, 1, false, false, "a share above 0 and below 1"},
};

bool InRange(const CKindRange& range, double dValue)
{
    const bool bAboveLow = range.bLowIncluded ? dValue >= range.dLow : dValue > range.dLow;
    const bool bBelowHigh = range.bHighIncluded ? dValue <= range.dHigh : dValue < range.dHigh;
    return std::isfinite(dValue) && bAboveLow && bBelowHigh;
}

// A grey level of the occluder: mid grey, neither the picture's black border nor white.
const int kOccluderGrey = 128;
}

std::string ParseDistortion(const std::string& strText, CSweepDistortion& distortion)
{
    // Reset first, so a refused text leaves a default distortion and not the previous one.
    distortion = CSweepDistortion();
    if (strText == "none")
        return std::string();
    // Without '=' the whole text is the name: a bare "gain" is found in the table and then refused
    // for its empty value, with the range in the message.
    const size_t nEquals = strText.find('=');
    const std::string strName = strText.substr(0, nEquals);
    for (const CKindRange& range : kKinds)
    {
        if (strName != range.szName)
            continue;
        const std::string strValue = nEquals == std::string::npos ? std::string() : strText.substr(nEquals + 1);
        double dValue = 0;
        const char* szEnd = strValue.data() + strValue.size();
        const std::from_chars_result result = std::from_chars(strValue.data(), szEnd, dValue);
        // The quality must be whole because it is cast to int later: jpeg=90 passes, jpeg=90.5
        // does not.
        if (strValue.empty() || result.ec != std::errc() || result.ptr != szEnd || !InRange(range, dValue) ||
            (range.kind == CSweepDistortion::kJpeg && dValue != std::floor(dValue)))
            return "distortion " + strText + ": " + strName + " takes " + range.szRange;
        distortion.kind = range.kind;
        distortion.dValue = dValue;
        return std::string();
    }
    return "unknown distortion '" + strText + "' (known: none, gain=G, bias=B, noise=S, blur=S, jpeg=Q, occlude=F)";
}

void ApplyDistortion(const CSweepDistortion& distortion, uint64_t nKey, const cv::Rect& rectRegion, cv::Mat& matI2)
{
    cv::RNG rng(nKey);
    switch (distortion.kind)
    {
    case CSweepDistortion::kNone:
        return;
    case CSweepDistortion::kGain:
        // convertTo rounds and saturates: with a gain of 2, grey 200 becomes 255.
        matI2.convertTo(matI2, CV_8U, distortion.dValue, 0);
        return;
    case CSweepDistortion::kBias:
        matI2.convertTo(matI2, CV_8U, 1, distortion.dValue);
        return;
    case CSweepDistortion::kNoise:
    {
        // The sum is formed in float so that negative noise survives; rounding and clamping to
        // 0..255 happen once, at the end.
        cv::Mat matNoise(matI2.size(), CV_32F);
        rng.fill(matNoise, cv::RNG::NORMAL, 0.0, distortion.dValue);
        cv::Mat matSum;
        matI2.convertTo(matSum, CV_32F);
        matSum += matNoise;
        matSum.convertTo(matI2, CV_8U);
        return;
    }
    case CSweepDistortion::kBlur:
        // With a zero kernel size OpenCV derives the size from sigma.
        cv::GaussianBlur(matI2, matI2, cv::Size(0, 0), distortion.dValue);
        return;
    case CSweepDistortion::kJpeg:
    {
        std::vector<uchar> vecBytes;
        cv::imencode(".jpg", matI2, vecBytes, {cv::IMWRITE_JPEG_QUALITY, (int)distortion.dValue});
        // Into matI2's own pixels, which may be another image's.
        cv::imdecode(vecBytes, cv::IMREAD_GRAYSCALE).copyTo(matI2);
        return;
    }
    case CSweepDistortion::kOcclude:
    {
        // A square with the wanted share of the region's area. For 150 x 150 and 0.25 the area is
        // 5625 and the side 75. The side is limited to the region's shorter edge, so in 200 x 50 a
        // share of 0.5 gives 50, not 71.
        const double dArea = distortion.dValue * rectRegion.area();
        const int nSide =
            std::max(1, std::min({(int)std::lround(std::sqrt(dArea)), rectRegion.width, rectRegion.height}));
        // The upper bound of uniform is exclusive, hence the + 1: with side 75 in a width of 150
        // the offset is 0 to 75. Drawing y before x would move the square for a given key.
        const int nX = rectRegion.x + rng.uniform(0, rectRegion.width - nSide + 1);
        const int nY = rectRegion.y + rng.uniform(0, rectRegion.height - nSide + 1);
        matI2(cv::Rect(nX, nY, nSide, nSide) & cv::Rect(0, 0, matI2.cols, matI2.rows)).setTo(kOccluderGrey);
        return;
    }
    }
}
