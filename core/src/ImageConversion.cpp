// The registration's 8-bit gray form of the images the face takes.
#include "regcore/image.hpp"

#include <stdexcept>
#include <string>

#include <opencv2/imgproc.hpp>

namespace
{
// Checks an input image and turns it into single-channel 8-bit: colour becomes gray at its own
// depth first, then the depth is scaled, and unsuitable input is refused by an exception. The
// 16-bit factor maps 65535 to 255, since 255 * 257 = 65535.
const double kScale16To8 = 1.0 / 257.0;
const double kScaleFloatTo8 = 255.0;

[[noreturn]] void Refuse(const char* szWhat, const std::string& message)
{
    throw std::invalid_argument(std::string("regcore: the ") + szWhat + " image " + message);
}
}

cv::Mat regcore::toGray8(cv::InputArray image, const char* szWhat)
{
    if (image.empty())
        Refuse(szWhat, "is empty");
    const cv::Mat mat = image.getMat();
    const int nChannels = mat.channels();
    const int nDepth = mat.depth();
    if (mat.dims != 2)
        Refuse(szWhat, "must have two dimensions, not " + std::to_string(mat.dims));
    if (nChannels != 1 && nChannels != 3)
        Refuse(szWhat, "must have 1 or 3 channels, not " + std::to_string(nChannels));
    if (nDepth != CV_8U && nDepth != CV_16U && nDepth != CV_32F)
        Refuse(szWhat, std::string("must be 8-bit or 16-bit unsigned or 32-bit float, not ") +
                           cv::depthToString(nDepth));
    if (nDepth == CV_32F && !cv::checkRange(mat))
        Refuse(szWhat, "holds a NaN or an infinite value");

    cv::Mat matGray = mat;
    if (nChannels == 3)
        cv::cvtColor(mat, matGray, cv::COLOR_BGR2GRAY);
    // A one-channel 8-bit cv::Mat comes back as a header on the caller's pixels, not as a copy.
    if (nDepth == CV_8U)
        return matGray;
    cv::Mat matGray8;
    // convertTo rounds and saturates: float 1.0 gives 255, 1.5 also 255, and negatives 0.
    matGray.convertTo(matGray8, CV_8U, nDepth == CV_16U ? kScale16To8 : kScaleFloatTo8);
    return matGray8;
}
